/*
 * Holds the fixed tables of teams and cars and derives vehicle names and file names from them.
 * Each Car refers to its Team by index, so the order of the team list matters, and both name
 * functions look up the model through it. The tables are function-local statics, built on first
 * use and constant after that, so references to them stay valid while the program runs.
 */
#include "tools/sim_host/field.h"

#include <cctype>
#include <cstdio>

namespace field {

const std::array<Team, 10>& teams() {
  static const std::array<Team, 10> list = {{
      {"Northwind Racing", "Polar Fuels", "Northwind", "Vortex GT"},
      {"Falcon Works", "Velox Energy", "FalconWorks", "Falcon R"},
      {"Solano Motorsport", "Sunmark", "Solano", "Solano S9"},
      {"Halcyon Team", "Brightwave", "Halcyon", "Halcyon H2"},
      {"Aurora Racing", "Lumen Tyres", "Aurora", "Aurora A4"},
      {"Redline Engineering", "Crest Oil", "Redline", "Redline RX"},
      {"Corsa Blu", "Marea", "CorsaBlu", "Corsa C7"},
      {"Kestrel GP", "Hawkline", "Kestrel", "Kestrel K1"},
      {"Ironbark Racing", "Timberline", "Ironbark", "Ironbark IB"},
      {"Meridian Works", "Atlas Freight", "Meridian", "Meridian M3"},
  }};
  return list;
}

// A car's number is not its index plus one, since 13 is left out: index 12 is car 14. Car 16,
// which retires on lap 6, has 0 for both stand time and stop lap.
const std::array<Car, kCarCount>& cars() {
  // Host order is entry order; pace order differs from it.
  static const std::array<Car, kCarCount> list = {{
      {"Otto Brandt", 1, 0, 85.00f, 6.2f, 5, 0, false},
      {"Lena Marsh", 2, 0, 85.15f, 7.9f, 4, 0, false},
      {"Tomas Rey Vidal", 3, 1, 85.25f, 6.8f, 5, 0, false},
      {"Hugo Lim", 4, 1, 85.40f, 7.1f, 6, 0, false},
      {"Ines Okafor", 5, 2, 85.50f, 6.5f, 4, 0, false},
      {"Kate Duval", 6, 2, 85.60f, 8.4f, 5, 0, false},
      {"Mara Quinn", 7, 3, 85.75f, 7.4f, 5, 0, true},
      {"Piet Jansen", 8, 3, 85.85f, 6.9f, 6, 0, false},
      {"Ravi Menon", 9, 4, 85.95f, 7.6f, 4, 0, false},
      {"Sofia Lindqvist", 10, 4, 86.05f, 6.4f, 5, 0, false},
      {"Diego Ferraz", 11, 5, 86.15f, 7.0f, 6, 0, false},
      {"Anna Kowalska", 12, 5, 86.25f, 8.1f, 4, 0, false},
      {"Yuki Tanaka", 14, 6, 86.35f, 6.6f, 5, 0, false},
      {"Liam Oconnor", 15, 6, 86.45f, 7.3f, 5, 0, false},
      {"Elif Demir", 16, 7, 86.55f, 0.0f, 0, 6, false},
      {"Jonas Weber", 17, 7, 86.70f, 7.8f, 4, 0, false},
      {"Chloe Martin", 18, 8, 86.85f, 6.7f, 6, 0, false},
      {"Mateo Silva", 19, 8, 87.00f, 7.2f, 5, 0, false},
      {"Nadia Haddad", 20, 9, 87.20f, 6.9f, 4, 0, false},
      {"Bruno Costa", 21, 9, 88.40f, 64.0f, 3, 0, false},  // a long repair stop: lapped
  }};
  return list;
}

// size is the whole buffer; a longer name is cut but still terminated.
void vehicleName(const Car& car, char* out, int size) {
  std::snprintf(out, static_cast<std::size_t>(size), "%s #%02d", teams()[car.team].model, car.number);
}

void vehicleFileName(const Car& car, char* out, int size) {
  // The stem is the model's first word in lower case: "Corsa C7" with number 14 gives
  // corsa_14.veh. The limit of 30 leaves room for the terminator, and the cast keeps tolower
  // defined for negative char values.
  char stem[32];
  int length = 0;
  for (const char* c = teams()[car.team].model; *c && *c != ' ' && length < 30; ++c)
    stem[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  stem[length] = '\0';
  std::snprintf(out, static_cast<std::size_t>(size), "%s_%02d.veh", stem, car.number);
}

// The table flags index 6; with no car flagged the answer is 0, still a valid index into cars().
int playerIndex() {
  for (int i = 0; i < kCarCount; ++i)
    if (cars()[i].player) return i;
  return 0;
}

}  // namespace field
