// The library as the host sees it: loaded with dlopen, found through its four
// exports, and driven through vtable slots, never through C++ names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_records.h"
#include "support/test_support.h"

namespace {

using testing_support::readSegmentText;

class LoadedPlugin {
 public:
  LoadedPlugin() {
    handle_ = dlopen(VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << dlerror();
  }
  ~LoadedPlugin() {
    if (handle_) dlclose(handle_);
  }
  template <typename Function>
  Function resolve(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

// Calls vtable slot `slot` of `object` with the member calling convention.
template <typename Result, typename... Args>
Result callSlot(void* object, int slot, Args... args) {
  void** vtable = *static_cast<void***>(object);
  using Function = Result (*)(void*, Args...);
  return reinterpret_cast<Function>(vtable[slot])(object, args...);
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    getInfo = plugin.resolve<void* (*)(unsigned)>("GetPluginObjectInfo");
    ASSERT_NE(getInfo, nullptr);
    info = getInfo(0);
    ASSERT_NE(info, nullptr);
    object = callSlot<void*>(info, 7);
    ASSERT_NE(object, nullptr);
  }
  void TearDown() override {
    if (object) callSlot<void*>(object, 0, 1u);
  }

  testing_support::ScopedWorkingDirectory workingDirectory;
  LoadedPlugin plugin;
  void* (*getInfo)(unsigned) = nullptr;
  void* info = nullptr;
  void* object = nullptr;
};

TEST_F(HostTest, ExportsAndInfoObjectAnswerTheirIdentity) {
  EXPECT_STREQ(plugin.resolve<const char* (*)()>("GetPluginName")(), "ExampleInternalsPlugin - 2005.11.30");
  EXPECT_EQ(plugin.resolve<unsigned (*)()>("GetPluginVersion")(), 1u);
  EXPECT_EQ(plugin.resolve<unsigned (*)()>("GetPluginObjectCount")(), 1u);
  EXPECT_EQ(getInfo(1), nullptr);
  EXPECT_EQ(getInfo(0), info);
  EXPECT_STREQ(callSlot<const char*>(info, 1), "InternalsPlugin");
  EXPECT_STREQ(callSlot<const char*>(info, 2), "ExampleInternalsPlugin - 2005.11.30 - InternalsPlugin");
  EXPECT_STREQ(callSlot<const char*>(info, 3), "Example Internals Plugin");
  EXPECT_EQ(callSlot<unsigned>(info, 4), 9u);
  EXPECT_STREQ(callSlot<const char*>(info, 5), "Internals");
  EXPECT_EQ(callSlot<unsigned>(info, 6), 3u);
  EXPECT_EQ(callSlot<void*>(object, 2), info);
}

TEST_F(HostTest, TheTestHooksAreTheOnlyOtherExports) {
  EXPECT_NE(plugin.resolve<void*>("VelmoraSetTickCount"), nullptr);
  EXPECT_NE(plugin.resolve<void*>("VelmoraReleaseTickCount"), nullptr);
  EXPECT_NE(plugin.resolve<void*>("VelmoraSetKeyState"), nullptr);
  EXPECT_EQ(plugin.resolve<void*>("gBroadcastState"), nullptr);
}

TEST_F(HostTest, FixedAnswersOfTheUnusedSlots) {
  EXPECT_EQ(callSlot<int>(object, 3), 0);
  EXPECT_EQ(callSlot<void*>(object, 4, static_cast<void*>(nullptr)), nullptr);
  EXPECT_EQ(callSlot<void*>(object, 5, static_cast<void*>(nullptr)), nullptr);
  EXPECT_TRUE(callSlot<bool>(object, 10));
  EXPECT_TRUE(callSlot<bool>(object, 12));
  EXPECT_TRUE(callSlot<bool>(object, 14));
  EXPECT_FALSE(callSlot<bool>(object, 19, static_cast<void*>(nullptr)));
  EXPECT_TRUE(callSlot<bool>(object, 20));
  EXPECT_FALSE(callSlot<bool>(object, 27, static_cast<void*>(nullptr)));
}

TEST_F(HostTest, SessionLifecycleWritesTheStatusRecordsAndHeader) {
  callSlot<void>(object, 6);  // start-up
  EXPECT_TRUE(testing_support::fileExists("debug.txt"));
  EXPECT_EQ(testing_support::readFile("ExampleInternalsScoringOutput.txt"), "-STARTUP-\r\n");

  callSlot<void>(object, 22);  // start session
  callSlot<void>(object, 8);   // enter real time
  EXPECT_EQ(readSegmentText("Global\\ScoreObject"), "B;");

  testing_support::ScoringUpdate update;
  update.scoring.sessionType = 5;
  callSlot<void>(object, 26, &update.record());
  EXPECT_EQ(readSegmentText("Global\\DebugObject"), ";NEW_F1_LIKE;;I;;0;400000.000;400000.000,MANT=0");

  HostTelemetry telemetry = testing_support::makeTelemetry();
  callSlot<void>(object, 24, static_cast<const HostTelemetry*>(&telemetry));
  callSlot<void>(object, 9);   // exit real time
  callSlot<void>(object, 23);  // end session
  EXPECT_EQ(readSegmentText("Global\\ScoreObject"), "B;");
  EXPECT_EQ(readSegmentText("Global\\TeleObject"), "N;");

  callSlot<void>(object, 7);  // shut-down
  EXPECT_EQ(testing_support::readFile("ExampleInternalsTelemetryOutput.txt"),
            "-STARTUP-\r\n--STARTSESSION--\r\n---ENTERREALTIME---\r\n---EXITREALTIME---\r\n--ENDSESSION--\r\n-SHUTDOWN-\r\n");
  EXPECT_EQ(testing_support::readSegment("Global\\ScoreObject"), "");  // no mapping remains
}

TEST_F(HostTest, HardwareQueriesAnswerFalseWhileDisabled) {
  callSlot<void>(object, 6);
  float value = 0;
  callSlot<void>(object, 17);  // disable hardware
  for (const char* control : {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle", "Throttle"}) {
    EXPECT_FALSE(callSlot<bool>(object, 18, control, &value)) << control;
  }
  EXPECT_EQ(value, 0.0f);
}

}  // namespace
