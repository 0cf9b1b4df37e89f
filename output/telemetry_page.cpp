// The on-board strip of the player's car and its machine-readable field list.
// Runs on every telemetry update: everything goes into the strip's fixed
// buffers, nothing is allocated.
#include <cmath>
#include <cstring>

#include "output/telemetry_page.h"

#include "output/formatters.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace velmora {

namespace {

constexpr double kStandardGravity = 9.822;  // the strip's g, as the display expects it
constexpr int kReverseGearShown = 8;

// A text right-aligned in `width`, as "%3s" writes it.
void padded(text::Appender& out, const char* value, std::size_t width) {
  std::size_t n = std::strlen(value);
  for (; n < width; ++n) out.appendChar(' ');
  out.append(value);
}

// A g reading in the strip: a negative zero would print "-0.00" behind the
// space meant for a positive value, so zero is always the positive one.
double gValue(float acceleration) {
  double g = static_cast<double>(acceleration) / kStandardGravity;
  return g == 0.0 ? 0.0 : g;
}

}  // namespace

void composeTelemetryPage(const BroadcastState& state, const HostTelemetry& telemetry, TelemetryStrip& buffers) {
  char* const telemetryText = buffers.text;
  constexpr std::size_t kTextSize = sizeof buffers.text;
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

  // The strip, written directly: "%3s%3s%3s C%3s C%d%5s%3s %s %s %3s
  // Dents=(%d,...)\n" then ";%s;" per machine-readable field. A g value that
  // is not negative is preceded by a space where a negative one carries its
  // minus sign, so the columns keep their width; a zero reading takes the
  // space, like a positive one. Every number arrives as text already rounded
  // (halves away from zero).
  char strip[2048];
  strip[0] = '\0';
  text::Appender out(strip, sizeof strip);
  padded(out, throttle.text, 3);
  padded(out, brake.text, 3);
  padded(out, water.text, 3);
  out.append(" C");
  padded(out, oil.text, 3);
  out.append(" C");
  out.appendInt(gear);
  padded(out, revs.text, 5);
  padded(out, speedWhole.text, 3);
  if (!(lateralG < 0)) out.appendChar(' ');
  out.append(lateral.text);
  if (!(longitudinalG < 0)) out.appendChar(' ');
  out.append(longitudinal.text);
  out.appendChar(' ');
  padded(out, fuel.text, 3);
  out.append(" Dents=(");
  for (int i = 0; i < 8; ++i) {
    if (i > 0) out.appendChar(',');
    out.appendInt(dents[i]);
  }
  out.append(")\n;");
  for (const NumberText* field : {&speedTenths, &revs, &revLimit, &water, &oil, &fuel, &lapsLeft}) {
    out.append(field->text);
    out.appendChar(';');
  }
  // The text is written from its first character on every update, so it never
  // grows; values too wide for the buffer are cut at its end.
  text::copy(telemetryText, kTextSize, strip);

  buffers.page[0] = '\0';
  text::Appender page(buffers.page, sizeof buffers.page);
  if (!page.append(state.statusText.c_str())) {
    text::copy(buffers.page, sizeof buffers.page, state.statusText.c_str());
  } else {
    const std::size_t room = sizeof buffers.page - 1 - page.length();
    std::size_t n = std::strlen(telemetryText);
    page.append(telemetryText, n < room ? n : room);
  }
}

const char* telemetryPageToWrite(const BroadcastState& state, TelemetryStrip& strip) {
  if (state.placeSeekActive) return strip.seekText;
  bool followingAnotherCarInRace =
      state.lastGamePhase >= 0 && state.focusSlot != state.playerSlot && state.sessionTypeCopy == kSessionRace;
  if (!state.inRealTime || followingAnotherCarInRace) {
    text::copy(strip.text, sizeof strip.text, "N;");
    return strip.text;
  }
  return strip.page;
}

}  // namespace velmora
