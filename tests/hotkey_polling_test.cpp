// Keyboard polling at the start of each telemetry update, driven through the
// platform's key table and frozen clock, as the operator's keys would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "control/hotkey_polling.h"
#include "control/settings.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "recorder/inputs.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::CaptionKind;
using velmora::DriverEntry;
using velmora::FocusMode;
using velmora::Hotkey;
using velmora::VelmoraPlugin;
using velmora::freshDriverEntry;
using velmora::hotkeyFired;
using velmora::kCameraMine;
using velmora::kCameraNone;
using velmora::kHotkeyAutoMode;
using velmora::kHotkeyCount;
using velmora::kHotkeyStanding;
using velmora::kVkDown;
using velmora::kVkLeftAlt;
using velmora::kVkNumpad0;
using velmora::kVkRightControl;
using velmora::kVkUp;
using velmora::loadSettingsFrom;
using velmora::pollHotkeys;
using velmora::readSettings;
using velmora::resetTower;

// Allocation counting for the hot-path check: only counted while armed.
namespace {
// Raised just around the measured polling loops, because set-up and the test framework's own
// reporting may allocate and would spoil the expected count of zero.
bool gCountAllocations = false;
int gAllocations = 0;
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Shared by the throwing and the nothrow forms of new, so it reports failure by returning null and
// leaves it to the caller to throw or to pass the null on. It must not allocate through new
// itself, or it would call itself without end.
void* countedAllocation(std::size_t size) noexcept {
  if (gCountAllocations) ++gAllocations;
  // malloc(0) may return null, which the throwing forms would take for exhausted memory, so a
  // request for zero bytes asks for one.
  return std::malloc(size ? size : 1);
}
}  // namespace
// A throwing new may not return null, so a null from malloc becomes std::bad_alloc here, in the
// same way as in the array form.
void* operator new(std::size_t size) {
  if (void* p = countedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAllocation(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand a null straight to the caller, as their contract allows.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
// The replaced forms of new take their memory from malloc, so the delete forms must give it back
// with free. The sized forms can ignore the size because free does not need it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::readSegmentText;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

const char* const kSettingsDiskPath = "Plugins/Velmora/TvSetting.ini";

// One letter per binding; "AutoMode" gets one too, to show it does nothing.
const char* const kSettings =
    "[Setting]\r\n"
    "Activation=a\r\n"
    "AutoMode=o\r\n"
    "Fastest=f\r\n"
    "GMChange=g\r\n"
    "MonitorToggle=m\r\n"
    "MonitorMode=n\r\n"
    "Back=b\r\n"
    "Pit=p\r\n"
    "Standing=s\r\n"
    "LastLap=l\r\n"
    "FastSect=x\r\n";

int keyOf(char c) { return inputs::keyForCharacter(c); }

// Runs each test on a new state with the bindings of kSettings loaded and the clock held at 50000.
// Tests change the platform's key table with down() and up(), and nothing reacts until update()
// sends a telemetry update through the plug-in, which is when the keys are polled.
class HotkeyPollingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key table outlives a single test object, so it is cleared before the first update. A key
    // still down would otherwise be polled as held and leave its latch set.
    releaseAllKeys();
    VelmoraSetTickCount(50000);
    // The file must exist before readSettings() runs on the next line, since the bindings come
    // from it.
    writeFile(kSettingsDiskPath, kSettings);
    loadSettingsFrom(*state, readSettings());
    update();  // re-arms the process-wide numpad latches
  }
  void TearDown() override {
    releaseAllKeys();
    // The clock override belongs to the process as well, so it is lifted here rather than left
    // frozen for whichever test runs next.
    VelmoraReleaseTickCount();
    // The state object leaves its mappings to shut-down.
    plugin.io.teleChannel.close();
    plugin.io.scoreChannel.close();
    plugin.io.debugChannel.close();
  }

  static void releaseAllKeys() {
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
  }
  void update() { plugin.updateTelemetry(&telemetry); }
  void down(int key) { VelmoraSetKeyState(key, 1); }
  void up(int key) { VelmoraSetKeyState(key, 0); }
  // A press: down for one update, then up for one.
  void press(int key) {
    down(key);
    update();
    up(key);
    update();
  }
  void press(char c) { press(keyOf(c)); }
  void setVehicles(int n) { state->vehicleCount = n; }

  // Members are built from top to bottom, and this one comes first so that the working directory
  // is in place before the state and the plug-in are made. It is also destroyed last.
  ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  // Built from *state and pluginIo, so both must stay declared above it. Moving it up would hand
  // it objects that do not exist yet.
  VelmoraPlugin plugin{*state, pluginIo};
  HostTelemetry telemetry = testing_support::makeTelemetry();
};

TEST_F(HotkeyPollingTest, SettingsGiveEveryBindingItsKeyWithItsLatchArmed) {
  // Position in this string is the hotkey's index, in the same order as the lines of kSettings:
  // index 0 is "a" for Activation, index 8 is "s" for Standing and index 10 is "x" for FastSect. A
  // reordering of the bindings has to be followed here.
  const char expected[] = "aofgmnbpslx";
  for (int i = 0; i < kHotkeyCount; ++i) {
    EXPECT_EQ(state->hotkeys[i].keyText[0], expected[i]) << i;
    EXPECT_EQ(state->hotkeys[i].latch, 0) << i;
  }
}

TEST_F(HotkeyPollingTest, CaptionKeysStartTheirCaption) {
  setVehicles(23);
  const struct {
    char key;
    int kind;
  } cases[] = {{'s', 0}, {'p', -2}, {'l', 1}, {'f', 2}};
  std::uint32_t tick = 60000;
  for (const auto& c : cases) {
    state->captionActive = 0;
    // 99 matches none of the expected kinds, so a kind left over from the preceding case cannot
    // satisfy the check.
    state->captionKind = static_cast<CaptionKind>(99);
    VelmoraSetTickCount(tick);
    press(c.key);
    EXPECT_EQ(state->captionActive, 1) << c.key;
    EXPECT_EQ(static_cast<int>(state->captionKind), c.kind) << c.key;
    EXPECT_EQ(state->captionTick, static_cast<float>(tick)) << c.key;
    EXPECT_EQ(state->captionPages, 3) << c.key;  // 23 / 10 + 1
    // Each case gets its own tick, so captionTick has to come from this very press. Values such as
    // 61000 are whole numbers that a float holds exactly, which is why plain equality works.
    tick += 1000;
  }
}

TEST_F(HotkeyPollingTest, AHeldKeyFiresOnceUntilItIsReleased) {
  down(keyOf('s'));
  update();
  EXPECT_EQ(state->captionActive, 1);
  // Cleared by hand while the key stays down, so that a repeat in any of the next 20 updates would
  // show as a 1.
  state->captionActive = 0;
  for (int i = 0; i < 20; ++i) update();
  EXPECT_EQ(state->captionActive, 0);
  EXPECT_GT(state->hotkeys[kHotkeyStanding].latch, 0);

  // The release itself must do nothing visible: it brings the latch back to 0 and starts no
  // caption. The press after it then fires again.
  up(keyOf('s'));
  update();
  EXPECT_EQ(state->hotkeys[kHotkeyStanding].latch, 0);
  EXPECT_EQ(state->captionActive, 0);
  down(keyOf('s'));
  update();
  EXPECT_EQ(state->captionActive, 1);
}

TEST_F(HotkeyPollingTest, AltFlagDecidesWhetherLeftAltTakesPart) {
  struct Step {
    bool alt;
    bool key;
    bool fires;
  };
  const struct {
    int altFlag;
    std::vector<Step> steps;
  } cases[] = {
      // Alt binding: the key alone does nothing; with Left Alt it fires; Alt
      // released before the key does not re-arm it; the key released does.
      {-1,
       {{false, true, false},
        {false, false, false},
        {true, true, true},
        {false, true, false},
        {true, true, false},
        {true, false, false},
        {true, true, true}}},
      // The key alone; Alt is ignored.
      {0, {{false, true, true}, {false, false, false}, {true, true, true}}},
      // Never fires.
      {1, {{false, true, false}, {false, false, false}, {true, true, false}}},
  };
  for (const auto& c : cases) {
    // One hotkey serves all steps of a case, so its latch carries over from step to step. In the
    // Alt case, step 2 fires and sets it, step 3 drops Alt with the key still down, step 4
    // therefore stays silent, step 5 releases the key and step 6 fires again.
    Hotkey hotkey{};
    // hotkeyFired() is called directly here, so the key text and the Alt flag are filled in by
    // hand instead of coming from the settings file.
    std::strcpy(hotkey.keyText, "b");
    hotkey.altFlag = c.altFlag;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      VelmoraSetKeyState(kVkLeftAlt, c.steps[i].alt);
      VelmoraSetKeyState(keyOf('b'), c.steps[i].key);
      EXPECT_EQ(hotkeyFired(hotkey), c.steps[i].fires) << "ALT_ " << c.altFlag << " step " << i;
    }
    releaseAllKeys();
  }
}

TEST_F(HotkeyPollingTest, AltBackFromTheSettingsFileNeedsLeftAlt) {
  const struct {
    const char* altLine;
    bool firesAlone;
    bool firesWithAlt;
  } cases[] = {
      {"ALT_Back=-1\r\n", false, true},
      {"ALT_Back=0\r\n", true, true},
      {"", true, true},
      {"ALT_Back=1\r\n", false, false},
      {"ALT_Back=junk\r\n", true, true},
  };
  for (const auto& c : cases) {
    // The extra line is appended to the end of kSettings, which still lies in its [Setting]
    // section. A missing line and the unreadable value "junk" both behave like 0, so the key fires
    // with or without Left Alt.
    writeFile(kSettingsDiskPath, std::string(kSettings) + c.altLine);
    loadSettingsFrom(*state, readSettings());
    state->focusMode = FocusMode::kPlayerKnown;
    state->playerSlot = 4;

    // Slot 9 differs from the player's slot 4, so the focus shows whether Back fired, and the
    // camera request is checked beside it because both must change together.
    state->focusSlot = 9;
    plugin.state.cameraRequest = kCameraNone;
    press('b');
    EXPECT_EQ(plugin.state.cameraRequest == kCameraMine, c.firesAlone) << c.altLine;
    EXPECT_EQ(state->focusSlot == 4, c.firesAlone) << c.altLine;

    // Both marks are set back, since a case that fires without Alt has already moved them and
    // would make the second half pass by itself.
    state->focusSlot = 9;
    plugin.state.cameraRequest = kCameraNone;
    down(kVkLeftAlt);
    press('b');
    up(kVkLeftAlt);
    EXPECT_EQ(plugin.state.cameraRequest == kCameraMine, c.firesWithAlt) << c.altLine;
    EXPECT_EQ(state->focusSlot == 4, c.firesWithAlt) << c.altLine;
  }
}

TEST_F(HotkeyPollingTest, BackDoesNothingUntilThePlayersCarIsKnown) {
  state->playerSlot = 4;
  state->focusSlot = 9;
  for (FocusMode mode : {FocusMode::kNew, FocusMode::kStarting, FocusMode::kNoPlayerAtStart}) {
    state->focusMode = mode;
    press('b');
    EXPECT_EQ(plugin.state.cameraRequest, kCameraNone) << static_cast<int>(mode);
    EXPECT_EQ(state->focusSlot, 9) << static_cast<int>(mode);
  }
  // A press made before the car was known does not fire later while held.
  state->focusMode = FocusMode::kNew;
  // The press is used up in the update in which it is first seen, even though Back has no effect
  // in that mode. When the mode changes one update later the key counts as held, so a release and
  // a new press are needed before the camera request appears.
  down(keyOf('b'));
  update();
  state->focusMode = FocusMode::kPlayerKnown;
  update();
  EXPECT_EQ(plugin.state.cameraRequest, kCameraNone);
  up(keyOf('b'));
  update();
  press('b');
  EXPECT_EQ(plugin.state.cameraRequest, kCameraMine);
  EXPECT_EQ(state->focusSlot, 4);
}

TEST_F(HotkeyPollingTest, BackTakesThePlayersNamesForTheFocusPage) {
  // The focus page and the sector caption find the focus car by its names.
  state->focusMode = FocusMode::kPlayerKnown;
  state->playerSlot = 4;
  std::strcpy(state->slots[4].driverName, "Mara Quinn");
  std::strcpy(state->slots[4].vehicleName, "Halcyon H2 #07");
  // The focus starts on another car with other names, so slot and names must all be taken over
  // from slot 4 by the press.
  state->focusSlot = 9;
  std::strcpy(state->focusDriverName, "Piet Jansen");
  std::strcpy(state->focusVehicleName, "Halcyon H2 #08");
  press('b');
  EXPECT_EQ(state->focusSlot, 4);
  EXPECT_STREQ(state->focusDriverName, "Mara Quinn");
  EXPECT_STREQ(state->focusVehicleName, "Halcyon H2 #07");
}

TEST_F(HotkeyPollingTest, GMChangeAlternatesTheStatusRecord) {
  state->inRealTime = 1;  // the player drives: the telemetry page goes out
  // Reads the first two characters of the shared telemetry page, so the test covers what readers
  // of the page see as well as the state's own text.
  auto pageStart = [] { return readSegmentText(testing_support::kTelemetrySegment).substr(0, 2); };
  update();
  EXPECT_EQ(state->statusText, "Y;");
  EXPECT_EQ(pageStart(), "Y;");
  for (const char* status : {"G;", "Y;", "G;"}) {
    press('g');
    EXPECT_EQ(state->statusText, status);
    EXPECT_EQ(pageStart(), status);
  }
  // A text that is neither status goes to "Y;", the same result as from "G;". Only "Y;" was seen
  // to lead to "G;".
  state->statusText = "junk";
  press('g');
  EXPECT_EQ(state->statusText, "Y;");
}

TEST_F(HotkeyPollingTest, MonitorToggleTwiceSwitchesOnThenOffWithTheStatusRecord) {
  setVehicles(25);
  // A marker in the score page shows which of the two toggles writes there: switching on leaves
  // "X;" in place, switching off replaces it with "B;".
  plugin.io.scoreChannel.write("X;");
  press('m');
  EXPECT_EQ(state->monitorMode, 1);
  EXPECT_EQ(readSegmentText(testing_support::kScoreSegment), "X;");
  EXPECT_EQ(state->towerFirstRow, 2);
  EXPECT_EQ(state->towerLastRow, 11);

  // Scrolls the window from row 2 to row 4, so that the 2 to 11 found after switching off proves a
  // reset and not just an untouched window.
  press(kVkDown);
  press(kVkDown);
  EXPECT_EQ(state->towerFirstRow, 4);

  press('m');
  EXPECT_EQ(state->monitorMode, 0);
  EXPECT_EQ(readSegmentText(testing_support::kScoreSegment), "B;");
  EXPECT_EQ(state->towerFirstRow, 2);
  EXPECT_EQ(state->towerLastRow, 11);
  EXPECT_EQ(state->towerRowCount, 11);
}

TEST_F(HotkeyPollingTest, MonitorToggleWithNoVehiclesEndsThePoll) {
  setVehicles(0);
  down(keyOf('m'));
  down(keyOf('a'));  // polled after the toggle: waits for the next update
  // With no vehicles the toggle leaves monitorMode at 0 and stops the poll before Activation is
  // looked at. The latch of "a" is therefore still clear, and the next update, with "m" released,
  // takes the held key as a new press and writes "0".
  update();
  EXPECT_EQ(state->monitorMode, 0);
  EXPECT_FALSE(fileExists("MOD.ini"));
  up(keyOf('m'));
  update();
  EXPECT_EQ(readFile("MOD.ini"), "0");
}

TEST_F(HotkeyPollingTest, MonitorModeSwitchesTheMonitorPageForm) {
  // The sub-mode starts at 0, and each press flips it.
  for (int expected : {1, 0, 1}) {
    press('n');
    EXPECT_EQ(state->monitorSubMode, expected);
  }
}

TEST_F(HotkeyPollingTest, TowerWindowScrollsTenRowsAndStopsAtTheLastPlace) {
  using Window = std::pair<int, int>;
  // Packs both ends into one pair, so a single comparison catches a window that moves at one end
  // only.
  auto window = [this] { return Window(state->towerFirstRow, state->towerLastRow); };

  setVehicles(25);
  press('m');
  ASSERT_EQ(window(), Window(2, 11));
  for (int step = 1; step <= 20; ++step) {
    press(kVkDown);
    // With 25 vehicles the last window of ten rows is 16 to 25. Step 13 gives 15 to 24, step 14
    // gives 16 to 25, and the further steps must leave it there.
    int first = step < 14 ? 2 + step : 16;
    ASSERT_EQ(window(), Window(first, first + 9)) << "down " << step;
    EXPECT_EQ(state->towerRowCount, first + 9);
  }
  for (int step = 1; step <= 20; ++step) {
    press(kVkUp);
    // The way back mirrors this: step 13 gives row 3, step 14 gives row 2, and later steps stay at
    // 2. Row 1 never enters the window.
    int first = 16 - step > 2 ? 16 - step : 2;
    ASSERT_EQ(window(), Window(first, first + 9)) << "up " << step;
  }

  // Monitor mode is still on from the press above, so the arrows are live. Eight vehicles fit into
  // rows 2 to 8, and neither direction may then move the window or change the row count.
  setVehicles(8);
  resetTower(*state);
  ASSERT_EQ(window(), Window(2, 8));
  for (int key : {kVkDown, kVkDown, kVkUp, kVkUp, kVkDown}) {
    press(key);
    EXPECT_EQ(window(), Window(2, 8));
    EXPECT_EQ(state->towerRowCount, 8);
  }
}

TEST_F(HotkeyPollingTest, ArrowsDoNothingOutsideMonitorMode) {
  setVehicles(25);
  resetTower(*state);
  // Down, up, down is uneven on purpose of the check: if the arrows worked here the window would
  // end at row 3, whereas one down and one up would cancel out.
  press(kVkDown);
  press(kVkUp);
  press(kVkDown);
  EXPECT_EQ(state->towerFirstRow, 2);
  EXPECT_EQ(state->towerLastRow, 11);
}

TEST_F(HotkeyPollingTest, ResetTowerFitsTheWindowToTheField) {
  const struct {
    int vehicles;
    // The window begins at row 2 and ends at the vehicle count, at most at 11. One vehicle gives 2
    // to 1, an empty window whose end lies before its start, and no vehicles give 0 to 0.
    int first, last;
  } cases[] = {{0, 0, 0}, {1, 2, 1}, {8, 2, 8}, {10, 2, 10}, {11, 2, 11}, {60, 2, 11}};
  for (const auto& c : cases) {
    // 77 is outside the expected results, so a field that resetTower() failed to write would be
    // noticed.
    state->towerFirstRow = state->towerLastRow = state->towerRowCount = 77;
    setVehicles(c.vehicles);
    resetTower(*state);
    EXPECT_EQ(state->towerFirstRow, c.first) << c.vehicles;
    EXPECT_EQ(state->towerLastRow, c.last) << c.vehicles;
    EXPECT_EQ(state->towerRowCount, c.last) << c.vehicles;
  }
}

TEST_F(HotkeyPollingTest, ActivationTogglesTheFlagFile) {
  EXPECT_FALSE(fileExists("MOD.ini"));
  // A missing file counts as not "0", so the first press writes "0". From then on the content
  // alternates.
  for (const char* expected : {"0", "1", "0", "1"}) {
    press('a');
    EXPECT_EQ(readFile("MOD.ini"), expected);
  }
  const struct {
    const char* before;
    const char* after;
  } cases[] = {{"1\r\n", "0"}, {"0\r\n", "0"}, {"", "0"}, {"00", "0"}, {"0000000000", "0"}, {"x", "0"}};
  for (const auto& c : cases) {
    writeFile("MOD.ini", c.before);
    press('a');
    EXPECT_EQ(readFile("MOD.ini"), c.after) << c.before;
  }
}

TEST_F(HotkeyPollingTest, FastSectWithoutADriverEntryEndsThePoll) {
  // Standing is polled before FastSect, Activation after it.
  down(keyOf('x'));
  down(keyOf('s'));
  down(keyOf('a'));
  update();
  EXPECT_EQ(state->captionActive, 1);
  EXPECT_EQ(state->captionKind, CaptionKind::kRunningOrder);
  EXPECT_FALSE(fileExists("MOD.ini"));

  // Activation counts in the next update only if its key is still down.
  up(keyOf('a'));
  // FastSect is still held and so does not fire again, which lets this poll run on to Activation.
  // Its key is up by now, so the earlier press is lost and no file appears.
  update();
  EXPECT_FALSE(fileExists("MOD.ini"));

  up(keyOf('x'));
  up(keyOf('s'));
  update();
  down(keyOf('x'));
  down(keyOf('a'));
  update();
  EXPECT_FALSE(fileExists("MOD.ini"));
  // Here both keys stay down. The first update ended at FastSect, while in this one FastSect is
  // merely held, so the poll reaches Activation and its press counts.
  update();
  EXPECT_EQ(readFile("MOD.ini"), "0");
}

TEST_F(HotkeyPollingTest, FastSectStartsTheCaptionOfTheFocusCarsSector) {
  setVehicles(12);
  std::strcpy(state->focusDriverName, "Ann Driver");
  std::strcpy(state->focusVehicleName, "Car 7");
  // Same driver name but another vehicle, and placed first in the list. A search by driver name
  // alone would stop here and give kind 101 for its sector 1, whatever sector the focus car is in.
  DriverEntry other = freshDriverEntry();
  std::strcpy(other.driverName, "Ann Driver");
  std::strcpy(other.vehicleName, "Car 8");
  other.slot = 2;
  other.sector = 1;
  DriverEntry focus = freshDriverEntry();
  std::strcpy(focus.driverName, "Ann Driver");
  std::strcpy(focus.vehicleName, "Car 7");
  focus.slot = 5;
  state->drivers = {other, focus};

  for (int sector : {0, 1, 2}) {
    // The caption kind is 100 plus the sector of the focus entry, so sectors 0, 1 and 2 must give
    // 100, 101 and 102.
    state->drivers[1].sector = sector;
    state->captionActive = 0;
    down(keyOf('x'));
    down(keyOf('a'));  // polled after FastSect: a found entry lets the poll go on
    update();
    up(keyOf('x'));
    up(keyOf('a'));
    update();
    EXPECT_EQ(state->captionActive, 1) << sector;
    EXPECT_EQ(static_cast<int>(state->captionKind), 100 + sector) << sector;
  }
  EXPECT_EQ(readFile("MOD.ini"), "0");  // toggled three times from no file: "0", "1", "0"
}

TEST_F(HotkeyPollingTest, RightControlShutsTheNumpad) {
  setVehicles(12);
  down(kVkRightControl);
  down(kVkNumpad0 + 3);
  // Two updates, so that the digit is ignored on a first sight of the key and also while it is
  // held.
  update();
  update();
  EXPECT_EQ(state->targetPlaceEntered, 0);
  EXPECT_EQ(state->targetPlace, 0);

  // Held across the release of Right Ctrl, the digit fires once Ctrl is up.
  up(kVkRightControl);
  update();
  EXPECT_EQ(state->targetPlaceEntered, 1);
  EXPECT_EQ(state->targetPlace, 3);
  EXPECT_EQ(state->awaitingSecondDigit, 1);
}

TEST_F(HotkeyPollingTest, RightControlLeavesAFiredDigitLatched) {
  setVehicles(60);
  down(kVkNumpad0 + 1);
  update();
  EXPECT_EQ(state->targetPlace, 1);
  // Released and pressed again while Right Ctrl is down: the latch was not
  // re-armed, so the digit does not count.
  down(kVkRightControl);
  up(kVkNumpad0 + 1);
  update();
  down(kVkNumpad0 + 1);
  up(kVkRightControl);
  update();
  EXPECT_EQ(state->targetPlace, 1);
}

TEST_F(HotkeyPollingTest, NumpadDigitsWaitWhileASeekRuns) {
  setVehicles(12);
  // A running seek with place 4 as its target. A 7 typed now may change neither the target nor the
  // player mark.
  state->placeSeekActive = 1;
  state->targetPlace = 4;
  state->targetPlaceEntered = 1;
  state->seekStartedAtPlayer = 1;
  press(kVkNumpad0 + 7);
  EXPECT_EQ(state->targetPlace, 4);
  EXPECT_EQ(state->seekStartedAtPlayer, 1);
}

TEST_F(HotkeyPollingTest, ATypedPlaceStartsItsSeekOnceItsWindowCloses) {
  setVehicles(12);
  VelmoraSetTickCount(70000);
  press(kVkNumpad0 + 5);
  EXPECT_EQ(state->placeSeekActive, 0);
  // The digit was typed at 70000. At 70299 only 299 ticks have passed and the window is still
  // open; at 70300 the full 300 have passed and the seek starts.
  VelmoraSetTickCount(70299);
  update();
  EXPECT_EQ(state->placeSeekActive, 0);
  VelmoraSetTickCount(70300);
  update();
  EXPECT_EQ(state->placeSeekActive, 1);
  EXPECT_EQ(state->targetPlace, 5);
  EXPECT_EQ(state->seekStartedAtPlayer, 0);
}

TEST_F(HotkeyPollingTest, AutoModeIsLoadedButDoesNothing) {
  setVehicles(12);
  press('o');
  // Looks for the traces other bindings would leave: a caption, a monitor switch, a new status
  // record, a camera request or the flag file.
  EXPECT_EQ(state->captionActive, 0);
  EXPECT_EQ(state->monitorMode, 0);
  EXPECT_EQ(state->statusText, "Y;");
  EXPECT_EQ(plugin.state.cameraRequest, kCameraNone);
  EXPECT_EQ(state->hotkeys[kHotkeyAutoMode].latch, 0);
  EXPECT_FALSE(fileExists("MOD.ini"));
}

TEST_F(HotkeyPollingTest, AnIdleOrHeldPollAllocatesNothing) {
  setVehicles(25);
  // Monitor mode is on so that the arrow key scrolls during the measurement instead of being
  // ignored.
  state->monitorMode = 1;
  resetTower(*state);
  gAllocations = 0;
  gCountAllocations = true;
  // Calls the poll directly, because the rest of a telemetry update is not part of this claim.
  for (int i = 0; i < 100; ++i) pollHotkeys(plugin.state);
  // Keys held after their first press fire nothing more and allocate nothing.
  down(keyOf('s'));
  down(keyOf('g'));
  down(kVkDown);
  down(kVkNumpad0 + 9);
  // The first pass contains the actual presses, so firing them is measured too. The other 99
  // passes see the same keys held.
  for (int i = 0; i < 100; ++i) pollHotkeys(plugin.state);
  // Disarmed before the check, so that the framework's own allocations do not count.
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0);
}

}  // namespace
