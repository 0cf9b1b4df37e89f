// The plug-in object the host creates, and its info object: the top layer,
// which calls into every subsystem and is called by none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "control/settings.h"
#include "host/command_inbox.h"
#include "host/field_feed_channel.h"
#include "host/output_channel.h"
#include "host_api/plugin_interface.h"
#include "ini/ini_file.h"
#include "output/practice_pages.h"
#include "output/race_page.h"
#include "output/telemetry_page.h"
#include "vehicles/vehicle_directory.h"

namespace velmora {

struct BroadcastState;

// What the plug-in object writes with and composes with: the channels, the
// start-up scan of the vehicle files, and what each composer keeps from
// update to update. One per process, as the state, so the object the host
// creates stays a thin adapter.
struct PluginIo {
  OutputChannel teleChannel{velmora::wire::Channel::kTelemetry};
  OutputChannel scoreChannel{velmora::wire::Channel::kScore};
  OutputChannel debugChannel{velmora::wire::Channel::kDebug};
  // The director's commands (wire/command_queue.h), taken where the keys are.
  CommandInbox commandInbox;
  // The field feed: the whole field after each scoring update.
  FieldFeedChannel fieldChannel{velmora::wire::kFieldFeedSegment.name};
  // The start-up scan of the vehicle files, until a session start takes it.
  VehiclePreload vehiclePreload;
  TelemetryStrip telemetryStrip;
  RacePageMemory racePage;
  PracticePageMemory practicePages;
  // What the start-up made of the settings file, as its report in the
  // plug-in's log says, for a feed to pass on to the overlay.
  SettingsSummary settingsSummary{};
};

// The library's one set of them.
extern PluginIo gPluginIo;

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

class VelmoraPlugin final : public InternalsPluginV3 {
 public:
  // Over the library's one state and I/O, as the host creates it.
  VelmoraPlugin();
  // Over a state and I/O the caller owns (the tests and benchmarks).
  VelmoraPlugin(BroadcastState& state, PluginIo& io);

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
  // Which page a scoring update writes, and how.
  enum class PageChoice { None, Plain, AppendedToHeader };
  PageChoice composePage(const HostScoring& scoring, char* page);

  // Everything the plug-in knows lives in the state, as data; the object
  // adapts the host's calls to session flow and the subsystems, and owns the
  // I/O: it is the only writer of the channels.
  BroadcastState& state;
  bool hardwareEnabled = false;
  // The object's channels, vehicle preload and composer memory.
  PluginIo& io;
};

// Writes the diagnostic trace line to the three trace files ("w" truncates them).
void traceOperation(const char* text, const char* mode = "a");

}  // namespace velmora
