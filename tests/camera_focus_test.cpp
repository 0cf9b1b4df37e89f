// The camera follows the focus car: single steps and the numpad place seek,
// seen as the host sees them, through its hardware-control queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/camera_focus.h"
#include "control/hotkey_polling.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VehicleSlot;
using velmora::VelmoraPlugin;
using velmora::enterPlaceDigit;
using velmora::isValidSlot;
using velmora::kCameraMine;
using velmora::kCameraNext;
using velmora::kCameraNone;
using velmora::kCameraPrev;
using velmora::kFocusDown;
using velmora::kFocusUp;
using velmora::kSlotCount;
using velmora::kVkDivide;
using velmora::kVkMultiply;
using velmora::kVkNumpad0;
using velmora::stepFocus;
using velmora::updatePlaceEntry;

namespace {

using testing_support::readSegmentText;

// Cars sit in slots that are not their places, as host order seldom is.
int slotOfPlace(int place) { return (place * 7) % kSlotCount; }

// Drives a real plugin over a hand-filled state, with keys and clock under the test's control. The
// tests set up a field, then press keys or set requests directly, and read the outcome from the
// host queries and the focus slot.
class CameraFocusTest : public ::testing::Test {
 protected:
  // Keys and clock are process-wide, so both are set before the first update; otherwise a key left
  // down by another test would reach this plugin. Times in the tests below count from tick 100000
  // unless they set their own.
  void SetUp() override {
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
    VelmoraSetTickCount(100000);
    plugin.enableHardware();
    update();  // re-arms the process-wide numpad latches
  }
  void TearDown() override {
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
    VelmoraReleaseTickCount();
  }

  // n cars in places 1 to n; the player in `playerPlace`.
  void setField(int n, int playerPlace) {
    // May be called again within a test: it rewrites rows 1 to n and their cars, which repairs
    // rows a test has spoiled, but leaves the focus and any entry or seek alone.
    state->vehicleCount = n;
    for (int place = 1; place <= n; ++place) {
      int slot = slotOfPlace(place);
      VehicleSlot& car = state->slots[slot];
      car.place = place;
      std::snprintf(car.driverName, sizeof car.driverName, "Driver %d", place);
      std::snprintf(car.vehicleName, sizeof car.vehicleName, "Car %d", place);
      // Place and slot must point at each other: the car holds its place and the table row holds
      // its slot. Some tests below break this link on purpose.
      state->placeTable[place].slot = slot;
    }
    state->playerSlot = slotOfPlace(playerPlace);
  }
  // Forgets the typed digits and any running seek, so that the next entry in the same test starts
  // afresh.
  void clearEntry() {
    state->targetPlace = 0;
    state->targetPlaceEntered = 0;
    state->awaitingSecondDigit = 0;
    state->placeSeekActive = 0;
  }
  void focusOnPlace(int place) { state->focusSlot = slotOfPlace(place); }
  // Indexes the slot table directly, so the focus slot must be valid; tests that put the focus off
  // the table compare focusSlot instead.
  int focusPlace() const { return state->slots[state->focusSlot].place; }

  // Asking is not passive: a true answer uses up the pending request or takes one step of a
  // running seek, so the number and order of queries matter in every test.
  bool query(const char* control) {
    float value = 0.0f;
    bool pressed = plugin.checkHardwareControl(control, &value);
    if (pressed) {
      EXPECT_EQ(value, 1.0f) << control;
    }
    return pressed;
  }
  // One frame of the host asking its three camera controls; the presses made.
  std::vector<std::string> frame() {
    std::vector<std::string> presses;
    for (const char* control : {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"}) {
      if (query(control)) presses.push_back(control);
    }
    return presses;
  }

  void update() { plugin.updateTelemetry(&telemetry); }
  // The second update, with the key up, re-arms the key's latch; without it a second press of the
  // same key would not count as new.
  void press(int key) {
    VelmoraSetKeyState(key, 1);
    update();
    VelmoraSetKeyState(key, 0);
    update();
  }
  void typeDigit(int digit) { press(kVkNumpad0 + digit); }

  testing_support::ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  // Built from the state and the channels above, so it must stay declared below them: members are
  // initialised in declaration order.
  VelmoraPlugin plugin{*state, pluginIo};
  HostTelemetry telemetry = testing_support::makeTelemetry();
};

// Divide moves the focus one place up the order, and the host learns of it as ViewNextVehicle. The
// wrong names are asked first to show that they do not use up the request.
TEST_F(CameraFocusTest, KeypadDivideFromTheLeaderWrapsToTheLastPlace) {
  setField(12, 5);
  focusOnPlace(1);
  press(kVkDivide);
  EXPECT_EQ(focusPlace(), 12);
  // The names follow the focus at the key press, before any host query.
  EXPECT_STREQ(state->focusDriverName, "Driver 12");
  EXPECT_STREQ(state->focusVehicleName, "Car 12");
  EXPECT_FALSE(query("ViewPrevVehicle"));
  EXPECT_FALSE(query("ViewMyVehicle"));
  EXPECT_TRUE(query("ViewNextVehicle"));
  EXPECT_FALSE(query("ViewNextVehicle"));
  EXPECT_EQ(focusPlace(), 12);
}

// The mirror case: multiply moves down the order, so 12 wraps to 1 and the press is
// ViewPrevVehicle.
TEST_F(CameraFocusTest, KeypadMultiplyFromTheLastPlaceWrapsToTheLeader) {
  setField(12, 5);
  focusOnPlace(12);
  press(kVkMultiply);
  EXPECT_EQ(focusPlace(), 1);
  EXPECT_STREQ(state->focusDriverName, "Driver 1");
  EXPECT_FALSE(query("ViewNextVehicle"));
  EXPECT_TRUE(query("ViewPrevVehicle"));
  EXPECT_FALSE(query("ViewPrevVehicle"));
}

// The focus moves with each key, but only one request is held and a later one overwrites it. Two
// divides go 6, 5, 4 yet give one press.
TEST_F(CameraFocusTest, StepsBeforeTheHostAsksPressOnlyTheLastCommand) {
  setField(12, 5);
  focusOnPlace(6);
  press(kVkDivide);
  press(kVkDivide);
  EXPECT_EQ(focusPlace(), 4);
  EXPECT_EQ(frame(), std::vector<std::string>{"ViewNextVehicle"});
  EXPECT_TRUE(frame().empty());

  // Up to 3 and back to 4: the focus ends where it began, but the last request, the step down, is
  // still pressed.
  press(kVkDivide);
  press(kVkMultiply);
  EXPECT_EQ(focusPlace(), 4);
  EXPECT_EQ(frame(), std::vector<std::string>{"ViewPrevVehicle"});
}

TEST_F(CameraFocusTest, BackPressesViewMyVehicleOnce) {
  setField(12, 5);
  focusOnPlace(9);
  // Unlike a step, this request leaves the focus alone until the host asks; the query itself moves
  // it from place 9 to the player's 5.
  plugin.state.cameraRequest = kCameraMine;
  EXPECT_EQ(frame(), std::vector<std::string>{"ViewMyVehicle"});
  EXPECT_EQ(focusPlace(), 5);
  EXPECT_TRUE(frame().empty());
}

// The window is 300 ms with its end excluded: at 299 the digits join as 1 * 10 + 2 = 12, at 300
// the 2 replaces the 1.
TEST_F(CameraFocusTest, TwoDigitsWithinTheWindowMakeOnePlace) {
  const struct {
    std::uint32_t gapMs;
    int target;
  } cases[] = {{0, 12}, {299, 12}, {300, 2}, {400, 2}};
  // Twenty cars, so that both 12 and 2 are places in the field.
  setField(20, 1);
  for (const auto& c : cases) {
    clearEntry();
    VelmoraSetTickCount(200000);
    enterPlaceDigit(*state, 1);
    VelmoraSetTickCount(200000 + c.gapMs);
    enterPlaceDigit(*state, 2);
    EXPECT_EQ(state->targetPlace, c.target) << c.gapMs;
    EXPECT_EQ(state->targetPlaceEntered, 1) << c.gapMs;
  }
}

TEST_F(CameraFocusTest, DigitsTypedOnTheNumpadSeekTheirPlace) {
  setField(20, 1);
  VelmoraSetTickCount(300000);
  typeDigit(1);
  VelmoraSetTickCount(300150);
  typeDigit(2);
  EXPECT_EQ(state->targetPlace, 12);
  EXPECT_EQ(state->placeSeekActive, 1);  // two digits start at once

  // The seek to 12 is still running, and the numpad is not read during a seek.
  clearEntry();
  VelmoraSetTickCount(400000);
  typeDigit(1);
  VelmoraSetTickCount(400400);
  typeDigit(2);
  EXPECT_EQ(state->targetPlace, 2);
  EXPECT_EQ(state->placeSeekActive, 0);  // the 2 opened a window of its own
  // 300 ms after the 2 was typed at 400400, the first tick at which its window counts as closed;
  // the update then starts the seek.
  VelmoraSetTickCount(400700);
  update();
  EXPECT_EQ(state->placeSeekActive, 1);
}

TEST_F(CameraFocusTest, APlaceBeyondTheFieldWaitsForItsCars) {
  setField(5, 1);
  typeDigit(7);
  // One second after the digit, so the window has long closed and only the size of the field holds
  // the seek back.
  VelmoraSetTickCount(101000);
  update();
  EXPECT_EQ(state->targetPlaceEntered, 1);
  EXPECT_EQ(state->placeSeekActive, 0);
  setField(6, 1);
  update();
  EXPECT_EQ(state->placeSeekActive, 0);
  // The seek may start as soon as the count reaches the typed place: 6 cars are too few for place
  // 7, 7 are enough.
  setField(7, 1);
  update();
  EXPECT_EQ(state->placeSeekActive, 1);
  // While a seek runs, the telemetry segment carries just this marker.
  EXPECT_EQ(readSegmentText(testing_support::kTelemetrySegment), "BS;");
}

// The seek does not start from the car in focus, tenth, but from the player's: ViewMyVehicle
// brings the focus to 6, then three steps up reach 3.
TEST_F(CameraFocusTest, SeekFromThePlayerInSixthToThirdPlace) {
  setField(12, 6);
  focusOnPlace(10);
  typeDigit(3);
  VelmoraSetTickCount(100300);
  update();
  ASSERT_EQ(state->placeSeekActive, 1);

  std::vector<std::string> presses;
  std::vector<int> focusPlaces;
  // The bound keeps a seek that fails to end from hanging the test. Three rounds are enough here,
  // since the first one gives both ViewMyVehicle and the first step.
  for (int i = 0; i < 8 && state->placeSeekActive == 1; ++i) {
    for (const char* control : {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"}) {
      if (!query(control)) continue;
      presses.push_back(control);
      focusPlaces.push_back(focusPlace());
    }
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"ViewMyVehicle", "ViewNextVehicle", "ViewNextVehicle",
                                               "ViewNextVehicle"}));
  EXPECT_EQ(focusPlaces, (std::vector<int>{6, 5, 4, 3}));
  // The press that reaches the target also ends the seek and clears the entry; no further query is
  // needed.
  EXPECT_EQ(state->placeSeekActive, 0);
  EXPECT_EQ(state->targetPlaceEntered, 0);
  EXPECT_STREQ(state->focusDriverName, "Driver 3");
  EXPECT_STREQ(state->focusVehicleName, "Car 3");

  // The numpad is read again once the seek is over.
  update();
  EXPECT_NE(readSegmentText(testing_support::kTelemetrySegment), "BS;");
  typeDigit(8);
  EXPECT_EQ(state->targetPlace, 8);
}

TEST_F(CameraFocusTest, SingleStepsComeBeforeTheSeek) {
  setField(12, 6);
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 3;
  // Marks the opening ViewMyVehicle as already pressed, so the seek's next press is a step.
  state->seekStartedAtPlayer = 1;
  focusOnPlace(6);
  plugin.state.cameraRequest = kCameraNext;
  EXPECT_TRUE(query("ViewNextVehicle"));
  EXPECT_EQ(focusPlace(), 6);  // the pending step was pressed, not a seek step
  // With the request used up, the same control now answers for the seek and moves the focus from 6
  // to 5.
  EXPECT_TRUE(query("ViewNextVehicle"));
  EXPECT_EQ(focusPlace(), 5);
}

// Only the whole name matches: a shorter or longer one, or the name of another control, answers
// false.
TEST_F(CameraFocusTest, ControlNamesMatchInAnyLetterCase) {
  const struct {
    const char* name;
    int request;
    bool pressed;
  } cases[] = {
      {"viewnextvehicle", kCameraNext, true}, {"VIEWPREVVEHICLE", kCameraPrev, true},
      {"vIeWmYvEhIcLe", kCameraMine, true},  {"ViewNextVehicles", kCameraNext, false},
      {"ViewNext", kCameraNext, false},      {"", kCameraNext, false},
      {"Throttle", kCameraNext, false},      {"ViewPrevVehicle", kCameraNext, false},
  };
  setField(12, 6);
  for (const auto& c : cases) {
    plugin.state.cameraRequest = c.request;
    EXPECT_EQ(query(c.name), c.pressed) << c.name;
    // A match clears the request; a miss must leave it for the right control to collect.
    EXPECT_EQ(plugin.state.cameraRequest, c.pressed ? kCameraNone : c.request) << c.name;
  }
}

TEST_F(CameraFocusTest, DisabledHardwareAnswersFalseAndEverythingWaits) {
  setField(12, 6);
  focusOnPlace(9);
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 3;
  plugin.state.cameraRequest = kCameraNext;
  plugin.disableHardware();
  // Asked over several rounds, to show that refused queries use up neither the request nor a seek
  // step.
  for (int i = 0; i < 3; ++i) {
    for (const char* control : {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle", "viewmyvehicle"}) {
      float value = 0.0f;
      EXPECT_FALSE(plugin.checkHardwareControl(control, &value)) << control;
      EXPECT_EQ(value, 0.0f);
    }
  }
  EXPECT_EQ(focusPlace(), 9);
  EXPECT_EQ(plugin.state.cameraRequest, kCameraNext);
  EXPECT_EQ(state->seekStartedAtPlayer, 0);

  plugin.enableHardware();
  // Both survived the pause and come in their usual order: the pending step first, then the seek's
  // opening ViewMyVehicle, which puts the focus on the player in 6.
  EXPECT_TRUE(query("ViewNextVehicle"));
  EXPECT_TRUE(query("ViewMyVehicle"));
  EXPECT_EQ(focusPlace(), 6);
}

TEST_F(CameraFocusTest, StartUpEnablesTheHardwareControlsAgain) {
  setField(12, 6);
  plugin.disableHardware();
  plugin.state.cameraRequest = kCameraPrev;
  EXPECT_FALSE(query("ViewPrevVehicle"));
  // The request made while disabled is still there afterwards, so start-up must not clear it.
  plugin.startup();
  EXPECT_TRUE(query("ViewPrevVehicle"));
}

// Place 0 does not exist, so a single 0 can start no seek; even ten seconds later it is still
// waiting for a digit.
TEST_F(CameraFocusTest, ALoneZeroNeverClosesItsWindow) {
  setField(12, 1);
  VelmoraSetTickCount(500000);
  enterPlaceDigit(*state, 0);
  VelmoraSetTickCount(510000);
  updatePlaceEntry(*state);
  EXPECT_EQ(state->awaitingSecondDigit, 1);
  EXPECT_EQ(state->placeSeekActive, 0);
  // A digit soon after a fresh zero is ignored; a later one starts anew.
  enterPlaceDigit(*state, 0);
  // 100 ms after the second zero, inside its window: the 4 is dropped and the target stays 0.
  VelmoraSetTickCount(510100);
  enterPlaceDigit(*state, 4);
  EXPECT_EQ(state->targetPlace, 0);
  // 400 ms after the zero and 300 ms after the dropped 4, so outside the window measured from
  // either; the 4 stands alone.
  VelmoraSetTickCount(510400);
  enterPlaceDigit(*state, 4);
  EXPECT_EQ(state->targetPlace, 4);
}

TEST_F(CameraFocusTest, AWrappedTickCountClosesTheWindow) {
  setField(12, 1);
  // 296 ms before the 32-bit count returns to 0. At tick 50 the time passed is 296 + 50 = 346 ms,
  // over the 300 ms window, although the number itself is smaller.
  VelmoraSetTickCount(4294967000u);
  enterPlaceDigit(*state, 4);
  VelmoraSetTickCount(50);  // the clock wrapped round
  updatePlaceEntry(*state);
  EXPECT_EQ(state->awaitingSecondDigit, 0);
  EXPECT_EQ(state->placeSeekActive, 1);
}

// ---------------------------------------------------------------- focus off the field

TEST_F(CameraFocusTest, AFocusCarOutsideTheFieldDoesNotStep) {
  const struct {
    const char* what;
    int focusSlot;
    int focusCarPlace;
  } cases[] = {
      {"place 0, a slot with no car", 59, 0},
      {"place beyond the field", 59, 13},
      {"a negative place", 59, -4},
      {"a slot number off the table", 75, 0},
      {"a negative slot number", -1, 0},
  };
  for (const auto& c : cases) {
    setField(12, 6);
    // Guards the test's own write: slots 75 and -1 lie outside the array.
    if (isValidSlot(c.focusSlot)) state->slots[c.focusSlot].place = c.focusCarPlace;
    state->focusSlot = c.focusSlot;
    plugin.state.cameraRequest = kCameraNone;
    stepFocus(plugin.state, kFocusUp);
    stepFocus(plugin.state, kFocusDown);
    // A refused step must leave both alone; a request without a focus move would turn the host's
    // camera away from the focus car.
    EXPECT_EQ(state->focusSlot, c.focusSlot) << c.what;
    EXPECT_EQ(plugin.state.cameraRequest, kCameraNone) << c.what;
  }
}

// The focus car is sound here, but the row of the neighbouring place is not: row 5 blocks the step
// up from 6, row 7 the step down.
TEST_F(CameraFocusTest, ATableRowWithoutAUsableSlotIsNotSteppedTo) {
  setField(12, 6);
  focusOnPlace(6);
  state->placeTable[5].slot = 75;
  stepFocus(plugin.state, kFocusUp);
  EXPECT_EQ(focusPlace(), 6);
  EXPECT_EQ(plugin.state.cameraRequest, kCameraNone);
  state->placeTable[7].slot = -3;
  stepFocus(plugin.state, kFocusDown);
  EXPECT_EQ(focusPlace(), 6);

  // A field beyond the table's rows: the leader has no last place to wrap to.
  setField(12, 6);
  // Wrapping up from the leader would read row 150, past the end of the place table, so the step
  // is refused.
  state->vehicleCount = 150;
  focusOnPlace(1);
  stepFocus(plugin.state, kFocusUp);
  EXPECT_EQ(focusPlace(), 1);
}

TEST_F(CameraFocusTest, ASeekFromAPlayerWithNoCarEnds) {
  setField(12, 6);
  state->playerSlot = 59;  // no car in the session
  state->slots[59].place = 0;
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 3;
  // The opening press still works, as it needs only the player's slot; the next step needs a place
  // to step from, and place 0 gives none, so the seek ends unpressed.
  EXPECT_TRUE(query("ViewMyVehicle"));
  EXPECT_EQ(state->focusSlot, 59);
  EXPECT_FALSE(query("ViewNextVehicle"));
  EXPECT_EQ(state->placeSeekActive, 0);
  EXPECT_EQ(state->targetPlaceEntered, 0);
  EXPECT_EQ(state->focusSlot, 59);
}

TEST_F(CameraFocusTest, ASeekEndsWhenItsPlaceLeavesTheField) {
  setField(12, 2);
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 11;
  EXPECT_TRUE(query("ViewMyVehicle"));
  EXPECT_TRUE(query("ViewNextVehicle"));
  EXPECT_EQ(focusPlace(), 1);
  // The target is checked against the field again during the seek, not just at its start;
  // otherwise the steps would go round ten places without meeting 11.
  state->vehicleCount = 10;  // two cars left: place 11 is gone
  EXPECT_FALSE(query("ViewNextVehicle"));
  EXPECT_EQ(state->placeSeekActive, 0);
  EXPECT_EQ(state->targetPlaceEntered, 0);
  EXPECT_EQ(focusPlace(), 1);
}

// Unchecked, the steps up from 8 would go to 2, 1, 12, 11, 10, 9 and 8 again, never meeting 5. The
// seek ends before the first such step, so the focus stays on 8.
TEST_F(CameraFocusTest, ASeekOverTablesThatDisagreeEnds) {
  setField(12, 8);
  // Place 7 names a car that holds place 2: stepping on would circle.
  state->placeTable[7].slot = slotOfPlace(2);
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 5;
  EXPECT_TRUE(query("ViewMyVehicle"));
  int presses = 0;
  // Each true answer adds one; the bound stops the loop should the seek go round after all.
  for (int i = 0; i < 40 && state->placeSeekActive == 1; ++i) presses += query("ViewNextVehicle");
  EXPECT_EQ(state->placeSeekActive, 0);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(focusPlace(), 8);
}

TEST_F(CameraFocusTest, ASeekWrapsFromTheLeaderToTheLastPlace) {
  setField(12, 2);
  state->placeSeekActive = 1;
  state->targetPlaceEntered = 1;
  state->targetPlace = 11;
  EXPECT_TRUE(query("ViewMyVehicle"));
  std::vector<int> places;
  while (query("ViewNextVehicle")) places.push_back(focusPlace());
  // Up from 2 by way of the leader: 1, then the wrap to 12, then 11, three presses.
  EXPECT_EQ(places, (std::vector<int>{1, 12, 11}));
  EXPECT_EQ(state->placeSeekActive, 0);
}

}  // namespace

// ---------------------------------------------------------------- over real scoring updates

namespace {

TEST(CameraFocusSessionTest, ASeekFollowsThePlacesOfTheScoringUpdate) {
  // This test has no fixture, so it clears the process-wide keys and sets the clock itself, and
  // releases the clock at its end.
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
  VelmoraSetTickCount(900000);
  // Car i runs in place (5 i mod 12) + 1: host order is not place order. The
  // player, car 1, runs sixth.
  session_support::Session session(12, 1);
  // 5 and 12 share no factor, so the twelve cars get the places 1 to 12 once each; car 1 gets 5 +
  // 1 = 6.
  for (int i = 0; i < 12; ++i) session.car(i).place = static_cast<std::uint8_t>((i * 5) % 12 + 1);
  BroadcastState& state = *session.state;
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(state, pluginIo);
  plugin.startup();
  plugin.updateScoring(&session.update.record());
  session.update.scoring.sessionTime += 1.0f;
  plugin.updateScoring(&session.update.record());
  ASSERT_EQ(state.vehicleCount, 12);
  ASSERT_EQ(state.playerSlot, 1);

  HostTelemetry telemetry = testing_support::makeTelemetry();
  VelmoraSetKeyState(kVkNumpad0 + 3, 1);
  plugin.updateTelemetry(&telemetry);
  VelmoraSetKeyState(kVkNumpad0 + 3, 0);
  // 300 ms after the digit: this one update sees the key released, closes the window and starts
  // the seek.
  VelmoraSetTickCount(900300);
  plugin.updateTelemetry(&telemetry);
  ASSERT_EQ(state.placeSeekActive, 1);

  std::vector<std::string> presses;
  std::vector<int> places;
  for (int frame = 0; frame < 8 && state.placeSeekActive == 1; ++frame) {
    for (const char* control : {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"}) {
      float value = 0.0f;
      if (!plugin.checkHardwareControl(control, &value)) continue;
      presses.push_back(control);
      places.push_back(state.slots[state.focusSlot].place);
    }
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"ViewMyVehicle", "ViewNextVehicle", "ViewNextVehicle",
                                               "ViewNextVehicle"}));
  EXPECT_EQ(places, (std::vector<int>{6, 5, 4, 3}));
  EXPECT_EQ(state.focusSlot, 10);  // (5 * 10) mod 12 + 1 = 3
  EXPECT_STREQ(state.focusDriverName, "Driver 10");

  // Single steps from there walk the same places.
  VelmoraSetKeyState(kVkMultiply, 1);
  plugin.updateTelemetry(&telemetry);
  VelmoraSetKeyState(kVkMultiply, 0);
  plugin.updateTelemetry(&telemetry);
  EXPECT_EQ(state.slots[state.focusSlot].place, 4);
  // Car 3 holds place 15 mod 12 + 1 = 4, so the step down goes by place, not to the neighbouring
  // slot.
  EXPECT_EQ(state.focusSlot, 3);

  plugin.shutdown();
  VelmoraReleaseTickCount();
}

}  // namespace
