// The on-board strip of the player's car and its machine-readable field list.
// Runs on every telemetry update: everything goes into the strip's fixed
// buffers, nothing is allocated.
#include <cmath>

#include "output/telemetry_page.h"

#include "output/formatters.h"
#include "state/broadcast_state.h"
#include "support/text.h"

namespace {

constexpr double kStandardGravity = 9.822;  // the strip's g, as the display expects it
constexpr int kReverseGearShown = 8;

// The strip's four spacings: a g value that is not negative is preceded by a
// space where a negative one carries its minus sign, so the columns keep
// their width. A zero reading takes the space, like a positive one.
// Every number arrives as text already rounded (halves away from zero), so
// "%3s" stands for "%3.0f" and the like: the same minimum widths.
const char* stripFormat(bool lateralNegative, bool longitudinalNegative) {
  if (!lateralNegative && !longitudinalNegative)
    return "%3s%3s%3s C%3s C%d%5s%3s %s %s %3s Dents=(%d,%d,%d,%d,%d,%d,%d,%d)\n";
  if (!lateralNegative) return "%3s%3s%3s C%3s C%d%5s%3s %s%s %3s Dents=(%d,%d,%d,%d,%d,%d,%d,%d)\n";
  if (!longitudinalNegative) return "%3s%3s%3s C%3s C%d%5s%3s%s %s %3s Dents=(%d,%d,%d,%d,%d,%d,%d,%d)\n";
  return "%3s%3s%3s C%3s C%d%5s%3s%s%s %3s Dents=(%d,%d,%d,%d,%d,%d,%d,%d)\n";
}


// A g reading in the strip: a negative zero would print "-0.00" behind the
// space meant for a positive value, so zero is always the positive one.
double gValue(float acceleration) {
  double g = static_cast<double>(acceleration) / kStandardGravity;
  return g == 0.0 ? 0.0 : g;
}

}  // namespace

void composeTelemetryPage(BroadcastState& state, const HostTelemetry& telemetry) {
  char* const telemetryText = state.telemetryStrip.text;
  constexpr std::size_t kTextSize = sizeof state.telemetryStrip.text;
  const float* v = telemetry.localVelocity;
  float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 3.6f;
  int gear = telemetry.gear < 0 ? kReverseGearShown : static_cast<int>(telemetry.gear);
  double lateralG = gValue(telemetry.lateralAccel);
  double longitudinalG = gValue(telemetry.longitudinalAccel);
  const unsigned char* dents = telemetry.dentSeverity;

  NumberText throttle = fixedText(telemetry.throttle * 100.0);
  NumberText brake = fixedText(telemetry.brake * 100.0);
  NumberText water = fixedText(telemetry.waterTemp);
  NumberText oil = fixedText(telemetry.oilTemp);
  NumberText revs = fixedText(telemetry.engineRpm);
  NumberText revLimit = fixedText(telemetry.engineMaxRpm);
  NumberText speedWhole = fixedText(speed);
  NumberText speedTenths = fixedText(speed, 1);
  NumberText lateral = fixedText(lateralG, 2);
  NumberText longitudinal = fixedText(longitudinalG, 2);
  NumberText fuel = fixedText(telemetry.fuel, 1);
  NumberText lapsLeft = fixedText(state.fuelLapsLeft, 1);

  // The text is written from its first character on every update, so it never
  // grows; values too wide for the buffer are cut at its end.
  std::size_t used = text::format(telemetryText, kTextSize, stripFormat(lateralG < 0, longitudinalG < 0),
                                  throttle.text, brake.text, water.text, oil.text, gear, revs.text, speedWhole.text,
                                  lateral.text, longitudinal.text, fuel.text, dents[0], dents[1], dents[2], dents[3],
                                  dents[4], dents[5], dents[6], dents[7]);
  text::format(telemetryText + used, kTextSize - used, ";%s;%s;%s;%s;%s;%s;%s;", speedTenths.text,
               revs.text, revLimit.text, water.text, oil.text, fuel.text, lapsLeft.text);

  text::format(state.telemetryStrip.page, sizeof state.telemetryStrip.page, "%s%s", state.statusText.c_str(), telemetryText);
}

void sendTelemetryPage(BroadcastState& state) {
  TelemetryStrip& strip = state.telemetryStrip;
  if (state.placeSeekActive == 1) {
    state.teleChannel.write(strip.seekText);
    return;
  }
  bool followingAnotherCarInRace =
      state.lastGamePhase >= 0 && state.focusSlot != state.playerSlot && state.sessionTypeCopy == 7;
  if (state.inRealTime == 0 || followingAnotherCarInRace) {
    text::copy(strip.text, sizeof strip.text, "N;");
    state.teleChannel.write(strip.text);
    return;
  }
  state.teleChannel.write(strip.page);
}
