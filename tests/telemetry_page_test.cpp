// The telemetry strip of the player's car and what the telemetry channel gets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;
using velmora::composeTelemetryPage;
using velmora::telemetryPageToWrite;

namespace {

using testing_support::makeTelemetry;
using testing_support::readSegmentText;

// In metres per second squared. Accelerations are given as multiples of this, so a case can be
// written in the g values that the page should show.
constexpr float kG = 9.822f;

// The car of the worked example: 85 % throttle, 92/108 C, fourth gear at 8450
// rpm, 231.4 km/h, 0.52 g to the side and 1.20 g braking, 61.4 l on board.
HostTelemetry exampleTelemetry() {
  HostTelemetry t = makeTelemetry();
  t.throttle = 0.85f;
  t.brake = 0.0f;
  t.waterTemp = 92.0f;
  t.oilTemp = 108.0f;
  t.gear = 4;
  t.engineRpm = 8450.0f;
  t.engineMaxRpm = 9200.0f;
  // The velocity is in metres per second, hence the division by 3.6. The minus sign does not reach
  // the page, since the speed shown is the length of the vector.
  t.localVelocity[2] = -231.4f / 3.6f;
  t.lateralAccel = 0.52f * kG;
  t.longitudinalAccel = -1.20f * kG;
  t.fuel = 61.4f;
  t.dentSeverity[2] = 1;
  return t;
}

// The tests compose and send by hand without startup() or shutdown(), so the destructor closes the
// channels. The plug-in takes references to the state and the PluginIo, so both are declared ahead
// of it and are destroyed after it.
class TelemetryPageTest : public ::testing::Test {
 protected:
  TelemetryPageTest() : state(new BroadcastState), plugin(*state, pluginIo) { state->fuelLapsLeft = 12.3f; }
  ~TelemetryPageTest() override {
    plugin.io.teleChannel.close();
    plugin.io.scoreChannel.close();
  }

  std::string compose(const HostTelemetry& t) {
    // The strip's buffers are used again by each call, so the page is returned as a copy that a
    // test can still compare after the next compose() or send().
    composeTelemetryPage(plugin.state, t, plugin.io.telemetryStrip);
    return plugin.io.telemetryStrip.page;
  }
  // What the plug-in object writes after composing: the text the composer chose.
  void send() { plugin.io.teleChannel.write(telemetryPageToWrite(plugin.state, plugin.io.telemetryStrip)); }

  std::unique_ptr<BroadcastState> state;
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin;
};

TEST_F(TelemetryPageTest, WorkedExampleByteForByte) {
  // The columns have fixed widths and no separators: throttle and brake take three each, the
  // engine speed five and the road speed three, so 8450 and 231 run together as "8450231". The
  // second line repeats the main figures between semicolons, with the speed to one decimal, and
  // ends with the laps of fuel left.
  EXPECT_EQ(compose(exampleTelemetry()),
            "Y; 85  0 92 C108 C4 8450231 0.52-1.20 61.4 Dents=(0,0,1,0,0,0,0,0)\n"
            ";231.4;8450;9200;92;108;61.4;12.3;");
  // The strip's text is the page without the leading status record, here "Y;".
  EXPECT_EQ(std::string(plugin.io.telemetryStrip.text),
            " 85  0 92 C108 C4 8450231 0.52-1.20 61.4 Dents=(0,0,1,0,0,0,0,0)\n"
            ";231.4;8450;9200;92;108;61.4;12.3;");
}

TEST_F(TelemetryPageTest, StatusRecordOpensThePage) {
  state->statusText = "G;";
  EXPECT_EQ(compose(exampleTelemetry()).substr(0, 5), "G; 85");
}

TEST_F(TelemetryPageTest, GValuesKeepTheirColumnsWhateverTheirSigns) {
  struct Case {
    float lateralG, longitudinalG;
    const char* shown;  // from the speed column to the fuel
  };
  // The sign has a column of its own, which holds a blank or a minus, so the digits do not shift.
  // It follows the value before rounding: -0.001 shows as "-0.00", while negative zero counts as
  // zero and gets the blank.
  const Case cases[] = {
      {0.52f, 1.20f, "231 0.52 1.20 61.4 "},   {0.52f, -1.20f, "231 0.52-1.20 61.4 "},
      {-0.52f, 1.20f, "231-0.52 1.20 61.4 "},  {-0.52f, -1.20f, "231-0.52-1.20 61.4 "},
      {0.0f, 0.0f, "231 0.00 0.00 61.4 "},     {-0.0f, -0.0f, "231 0.00 0.00 61.4 "},
      {0.0f, -2.5f, "231 0.00-2.50 61.4 "},    {-3.0f, 0.0f, "231-3.00 0.00 61.4 "},
      {-0.001f, 0.001f, "231-0.00 0.00 61.4 "},
  };
  for (const Case& c : cases) {
    HostTelemetry t = exampleTelemetry();
    t.lateralAccel = c.lateralG * kG;
    t.longitudinalAccel = c.longitudinalG * kG;
    std::string page = compose(t);
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.lateralG << ", " << c.longitudinalG << ": " << page;
  }
}

TEST_F(TelemetryPageTest, ReverseShowsAsEightOtherGearsAsTheyAre) {
  // Any gear below zero gives 8, as the -2 row shows, so the digit stays one column wide. The
  // engine speed in the searched text fixes the place of the gear digit.
  const std::pair<int, const char*> cases[] = {{-1, " C8 8450"}, {-2, " C8 8450"}, {0, " C0 8450"},
                                               {1, " C1 8450"},  {7, " C7 8450"}};
  for (const auto& [gear, shown] : cases) {
    HostTelemetry t = exampleTelemetry();
    t.gear = gear;
    EXPECT_NE(compose(t).find(shown), std::string::npos) << gear;
  }
}

TEST_F(TelemetryPageTest, SpeedIsTheLengthOfTheVelocityInKmh) {
  HostTelemetry t = exampleTelemetry();
  t.localVelocity[0] = 30.0f;  // 30-40-120 m/s: 130 m/s, 468 km/h
  t.localVelocity[1] = 40.0f;
  t.localVelocity[2] = 120.0f;
  std::string page = compose(t);
  EXPECT_NE(page.find(" 8450468 0.52"), std::string::npos) << page;
  EXPECT_NE(page.find("\n;468.0;8450;"), std::string::npos) << page;
}

TEST_F(TelemetryPageTest, HalvesRoundAwayFromZero) {
  HostTelemetry t = exampleTelemetry();
  // These fractions are exact in binary, so they are true halves. Rounding to even, as printf
  // commonly does, would give 12, 61.2 and 2.2 where 13, 61.3 and 2.3 are expected.
  t.throttle = 0.125f;  // 12.5 %
  t.brake = 0.375f;     // 37.5 %
  t.fuel = 61.25f;
  state->fuelLapsLeft = 2.25f;
  std::string page = compose(t);
  EXPECT_EQ(page.substr(0, 9), "Y; 13 38 ") << page;
  EXPECT_NE(page.find(" 61.3 Dents"), std::string::npos) << page;
  EXPECT_NE(page.find(";61.3;2.3;"), std::string::npos) << page;
}

TEST_F(TelemetryPageTest, WideValuesWidenTheLine) {
  HostTelemetry t = exampleTelemetry();
  t.engineRpm = 123456.0f;
  t.waterTemp = 1234.0f;
  std::string page = compose(t);
  // The widths are minimums. A value with more digits moves the rest of the line to the right and
  // is not cut: 1234 uses four places instead of three, and 123456 six instead of five.
  EXPECT_NE(page.find(" 85  01234 C108 C4123456231"), std::string::npos) << page;
}

TEST_F(TelemetryPageTest, TheStripIsRewrittenOnEveryUpdateAndNeverGrows) {
  HostTelemetry t = exampleTelemetry();
  t.lateralAccel = 0.0f;
  t.longitudinalAccel = 0.0f;
  std::string first = compose(t);
  std::string second = compose(t);
  EXPECT_EQ(first, second);
  send();  // not in real time: "N;" overwrites the text
  EXPECT_STREQ(plugin.io.telemetryStrip.text, "N;");
  // Composing has to rebuild the text from its start. If it appended, the page would grow with
  // each update or begin with the "N;" left by send().
  EXPECT_EQ(compose(t), first);
}

TEST_F(TelemetryPageTest, ExtremeReadingsStayWithinTheBuffers) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // FLT_MAX has 39 digits before the decimal point, far more than any column is meant for. NaN
  // makes every ordered comparison false, so a range check can let it through.
  for (float value : {FLT_MAX, -FLT_MAX, inf, -inf, nan}) {
    HostTelemetry t = exampleTelemetry();
    t.throttle = t.brake = t.waterTemp = t.oilTemp = value;
    t.engineRpm = t.engineMaxRpm = t.fuel = value;
    t.localVelocity[0] = t.localVelocity[1] = t.localVelocity[2] = value;
    t.lateralAccel = t.longitudinalAccel = value;
    t.gear = std::numeric_limits<std::int32_t>::min();
    std::memset(t.dentSeverity, 0xff, sizeof t.dentSeverity);
    state->fuelLapsLeft = value;
    std::string page = compose(t);
    // A length below the array's size means that the terminator still lies inside the array.
    EXPECT_LT(std::strlen(plugin.io.telemetryStrip.text), sizeof plugin.io.telemetryStrip.text);
    EXPECT_LT(page.size(), sizeof plugin.io.telemetryStrip.page);
    EXPECT_EQ(page.substr(0, 2), "Y;");
  }
}

// What the channel receives, by the state the telemetry update finds.
TEST_F(TelemetryPageTest, ChannelGetsThePageThePlaceholderOrTheSeekMark) {
  struct Case {
    int seek, inRealTime, lastGamePhase, focusSlot, playerSlot, sessionType;
    const char* expected;  // nullptr: the page itself
  };
  // The rows follow the order of the decisions: the place seek first, then real time, then the
  // focus. The focus matters just in session type 7 once lastGamePhase is no longer -1; phase 0
  // already counts as known.
  const Case cases[] = {
      {1, 1, 5, 1, 1, 5, "BS;"},    // a place seek overrides everything
      {1, 0, 5, 3, 1, 7, "BS;"},
      {0, 0, 5, 1, 1, 5, "N;"},     // outside real time
      {0, 0, -1, 1, 1, 7, "N;"},
      {0, 1, 5, 3, 1, 7, "N;"},     // race, graphics on another car
      {0, 1, 0, 3, 1, 7, "N;"},
      {0, 1, 5, 1, 1, 7, nullptr},  // race, graphics on the player
      {0, 1, -1, 3, 1, 7, nullptr}, // race, player's car not found yet
      {0, 1, 5, 3, 1, 5, nullptr},  // qualifying: sent whatever the focus
      {0, 1, 5, 3, 1, 0, nullptr},  // test day
  };
  for (const Case& c : cases) {
    state->placeSeekActive = c.seek;
    state->inRealTime = c.inRealTime;
    state->lastGamePhase = c.lastGamePhase;
    state->focusSlot = c.focusSlot;
    state->playerSlot = c.playerSlot;
    state->sessionTypeCopy = c.sessionType;
    // The page is copied before send(), which may replace the strip's text. Rows without an
    // expected text compare the channel with this copy, status record included.
    std::string page = compose(exampleTelemetry());
    send();
    std::string expected = c.expected ? c.expected : page;
    EXPECT_EQ(std::string(plugin.io.teleChannel.text), expected)
        << c.seek << c.inRealTime << c.lastGamePhase << c.focusSlot << c.playerSlot << c.sessionType;
    // The shared memory segment is larger than the text, so just its beginning is compared. This
    // shows that the write reached the segment and not merely the channel's own copy.
    EXPECT_EQ(readSegmentText(testing_support::kTelemetrySegment).substr(0, expected.size()), expected);
  }
}

TEST_F(TelemetryPageTest, TelemetryUpdateFollowsTheFocusInARace) {
  state->inRealTime = 1;
  state->lastGamePhase = 5;
  state->sessionTypeCopy = 7;
  state->playerSlot = 2;
  state->focusSlot = 2;
  HostTelemetry t = exampleTelemetry();
  // updateTelemetry() does the composing and the writing in one call, so this test covers the two
  // steps that compose() and send() run separately elsewhere.
  plugin.updateTelemetry(&t);
  std::string page = plugin.io.teleChannel.text;
  EXPECT_EQ(page.substr(0, 5), "Y; 85");

  state->focusSlot = 4;
  plugin.updateTelemetry(&t);
  EXPECT_STREQ(plugin.io.teleChannel.text, "N;");

  // Returning the focus to the player must bring back the identical page, so the placeholder sent
  // in between leaves no trace in the strip.
  state->focusSlot = 2;
  plugin.updateTelemetry(&t);
  EXPECT_EQ(std::string(plugin.io.teleChannel.text), page);

  state->placeSeekActive = 1;
  plugin.updateTelemetry(&t);
  EXPECT_STREQ(plugin.io.teleChannel.text, "BS;");
}

}  // namespace
