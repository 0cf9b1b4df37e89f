// The plug-in library as the simulator sees it: a file loaded by path, four
// exported C functions, and two objects reached only through their vtables.
// Nothing here knows the plug-in's C++ classes; the slot numbers are the
// host interface's operation order.
#pragma once

#include <cstdint>
#include <string>

#include "host_api/host_records.h"

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  // Loads the library and resolves the exports and the Linux test hooks.
  bool load(const std::string& path, std::string& error);

  // The four exports.
  const char* pluginName() const;
  unsigned pluginVersion() const;
  unsigned objectCount() const;
  void* objectInfo(unsigned index) const;

  // Info object, slots 1 to 7.
  const char* infoName() const;
  const char* infoFullName() const;
  const char* infoDescription() const;
  unsigned infoType() const;
  const char* infoSubType() const;
  unsigned infoVersion() const;
  bool createObject();       // slot 7
  void destroyObject();      // object slot 0 with the free flag

  // Plug-in object, by slot.
  void startup();                                          // 6
  void shutdown();                                         // 7
  void enterRealtime();                                    // 8
  void exitRealtime();                                     // 9
  bool wantsTelemetryUpdates();                            // 10
  bool wantsGraphicsUpdates();                             // 12
  bool hasHardwareInputs();                                // 14
  void updateHardware(float frameSeconds);                 // 15
  void enableHardware();                                   // 16
  void disableHardware();                                  // 17
  bool checkHardwareControl(const char* name, float* value);  // 18
  bool wantsScoringUpdates();                              // 20
  void startSession();                                     // 22
  void endSession();                                       // 23
  void updateTelemetry(const HostTelemetry& telemetry);    // 24
  void updateScoring(const HostScoring& scoring);          // 26

  // Test hooks of the Linux build: the host drives the plug-in's clock and keyboard.
  void setTickCount(std::uint32_t ms);
  void releaseTickCount();
  void setKeyState(int virtualKey, bool down);

  // Replay hooks of the Linux build (see platform/posix/test_hooks.h); false
  // when the library has none.
  using WriteObserver = void (*)(void* context, const char* segment, const char* text, unsigned length);
  bool hasReplayHooks() const { return queueInput_ && clearInputs_ && observeWrites_; }
  void queueInput(int kind, int key, int value) { queueInput_(kind, key, value); }
  int clearInputs() { return clearInputs_(); }
  void observeWrites(WriteObserver observer, void* context) { observeWrites_(observer, context); }

  // How full the plug-in's recording queue is, in thousandths; -1 when
  // nothing records (or the library cannot tell).
  int recordingBacklog() const { return recordingBacklog_ ? recordingBacklog_() : -1; }


 private:
  void* handle_ = nullptr;
  void* info_ = nullptr;
  void* object_ = nullptr;
  const char* (*getPluginName_)() = nullptr;
  unsigned (*getPluginVersion_)() = nullptr;
  unsigned (*getPluginObjectCount_)() = nullptr;
  void* (*getPluginObjectInfo_)(unsigned) = nullptr;
  void (*setTickCount_)(std::uint32_t) = nullptr;
  void (*releaseTickCount_)() = nullptr;
  void (*setKeyState_)(int, int) = nullptr;
  void (*queueInput_)(int, int, int) = nullptr;
  int (*clearInputs_)() = nullptr;
  void (*observeWrites_)(WriteObserver, void*) = nullptr;
  int (*recordingBacklog_)() = nullptr;
};
