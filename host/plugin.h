// The plug-in object the host creates, and its info object: the top layer,
// which calls into every subsystem and is called by none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "control/settings.h"
#include "host_api/plugin_interface.h"
#include "support/ini_file.h"

struct BroadcastState;

extern const char* const kPluginBanner;  // "ExampleInternalsPlugin - 2005.11.30"

class InternalsPluginInfo final : public PluginObjectInfo {
 public:
  InternalsPluginInfo();

  void* destroyInstance(unsigned flags) override;
  const char* getName() override;
  const char* getFullName() override;
  const char* getDescription() override;
  unsigned getType() override;
  const char* getSubType() override;
  unsigned getVersion() override;
  PluginObject* create() override;

  char fullName[128];
};

extern InternalsPluginInfo gPluginInfo;

class ExampleInternalsPlugin final : public InternalsPluginV3 {
 public:
  ExampleInternalsPlugin();
  // Tests drive an object over a state of their own.
  explicit ExampleInternalsPlugin(BroadcastState& state);

  // ---- host operations, in vtable order ----
  void* destroyInstance(unsigned flags) override;
  void destroy() override;
  PluginObjectInfo* getInfo() override;
  int unusedCount() override;
  void* unusedLookup(void* argument) override;
  void* unusedLookupByIndex(void* argument) override;
  void startup() override;
  void shutdown() override;
  void enterRealtime() override;
  void exitRealtime() override;
  bool wantsTelemetryUpdates() override;
  void updateTelemetryOld(void* argument) override;
  bool wantsGraphicsUpdates() override;
  void updateGraphicsOld(void* argument) override;
  bool hasHardwareInputs() override;
  void updateHardware(float frameSeconds) override;
  void enableHardware() override;
  void disableHardware() override;
  bool checkHardwareControl(const char* controlName, float* value) override;
  bool unusedForceQuery(void* argument) override;
  bool wantsScoringUpdates() override;
  void updateScoringOld(void* argument) override;
  void startSession() override;
  void endSession() override;
  void updateTelemetry(const HostTelemetry* telemetry) override;
  void updateGraphics(void* argument) override;
  void updateScoring(const HostScoring* scoring) override;
  bool unusedRequest(void* argument) override;

  // ---- the work behind the operations (no exception handling here) ----
  void doStartup(const SettingsReading& settings);
  void doShutdown();
  void doEnterRealtime();
  void doEndSession();
  void doTelemetryUpdate(const HostTelemetry& telemetry);
  void doScoringUpdate(const HostScoring& scoring);

  // Everything the plug-in keeps lives in the state; the object only adapts
  // the host's calls to the subsystems.
  BroadcastState& state;
  bool hardwareEnabled = false;
  // What the start-up made of the settings file, as its report in the
  // plug-in's log says, for a feed to pass on to the overlay.
  SettingsSummary settingsSummary{};
};

// Writes the diagnostic trace line to the three trace files ("w" truncates them).
void traceOperation(const char* text, const char* mode = "a");
