#include "host/plugin.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "control/player_profile.h"
#include "control/settings.h"
#include "output/practice_pages.h"
#include "output/race_page.h"
#include "platform/platform.h"
#include "recording/capture.h"
#include "recording/format.h"
#include "recording/recorder.h"
#include "state/broadcast_state.h"
#include "state/ingestion.h"
#include "state/telemetry_sampling.h"
#include "support/text.h"

const char* const kPluginBanner = "ExampleInternalsPlugin - 2005.11.30";

namespace {

const char* const kInfoName = "InternalsPlugin";
const char* const kTraceFiles[] = {"ExampleInternalsTelemetryOutput.txt",
                                   "ExampleInternalsGraphicsOutput.txt",
                                   "ExampleInternalsScoringOutput.txt"};

constexpr int kRaceSession = 7;
constexpr int kTestDaySession = 0;

// Nothing may be thrown into the host: every slot runs its work through this.
template <typename Result, typename Work>
Result guarded(Result fallback, Work work) noexcept {
  try {
    return work();
  } catch (...) {
    return fallback;
  }
}

template <typename Work>
void guardedVoid(Work work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

}  // namespace

void traceOperation(const char* text, const char* mode) {
  for (const char* path : kTraceFiles) {
    std::FILE* file = platform::openFile(path, mode);
    if (!file) continue;
    std::fprintf(file, "%s\n", text);
    std::fclose(file);
  }
}

// ---------------------------------------------------------------- info object

InternalsPluginInfo gPluginInfo;

InternalsPluginInfo::InternalsPluginInfo() {
  text::format(fullName, sizeof fullName, "%s - %s", kPluginBanner, kInfoName);
}

void* InternalsPluginInfo::destroyInstance(unsigned) { return this; }  // static: never freed
const char* InternalsPluginInfo::getName() { return kInfoName; }
const char* InternalsPluginInfo::getFullName() { return fullName; }
const char* InternalsPluginInfo::getDescription() { return "Example Internals Plugin"; }
unsigned InternalsPluginInfo::getType() { return 9; }
const char* InternalsPluginInfo::getSubType() { return "Internals"; }
unsigned InternalsPluginInfo::getVersion() { return 3; }

PluginObject* InternalsPluginInfo::create() {
  // Plain new, so the allocation pairs with the delete of the destructor slot
  // under any operator new in effect; exhausted memory answers null.
  return guarded<PluginObject*>(nullptr, [] { return new ExampleInternalsPlugin(); });
}

// ---------------------------------------------------------------- plug-in object

ExampleInternalsPlugin::ExampleInternalsPlugin() : ExampleInternalsPlugin(gBroadcastState) {}

ExampleInternalsPlugin::ExampleInternalsPlugin(BroadcastState& s) : state(s) {
  text::copy(seekText, sizeof seekText, "BS;");
}

void* ExampleInternalsPlugin::destroyInstance(unsigned flags) {
  // A host that destroys the object without a shut-down still gets the
  // recording closed and its thread joined.
  guardedVoid([] { recording::stopRecording("ended when the plug-in object was destroyed"); });
  // The host's deleting destructor: bit 0 asks for the memory to be freed.
  if (flags & 1u) {
    delete this;
  } else {
    this->~ExampleInternalsPlugin();
  }
  return this;
}

// Every operation that reaches the plug-in's work is recorded with its
// arguments and answer while a session recording runs (recording/).
using recording::CallScope;

void ExampleInternalsPlugin::destroy() { shutdown(); }
PluginObjectInfo* ExampleInternalsPlugin::getInfo() { return &gPluginInfo; }
int ExampleInternalsPlugin::unusedCount() { return 0; }
void* ExampleInternalsPlugin::unusedLookup(void*) { return nullptr; }
void* ExampleInternalsPlugin::unusedLookupByIndex(void*) { return nullptr; }

void ExampleInternalsPlugin::startup() {
  guardedVoid([this] {
    // Before the start-up's own reads, so the recording holds them.
    if (!recording::recordingRunning() && RecordingWanted()) recording::startRecording();
    CallScope call(recording::kOpStartup);
    doStartup();
  });
}

void ExampleInternalsPlugin::shutdown() {
  guardedVoid([this] {
    {
      CallScope call(recording::kOpShutdown);
      doShutdown();
    }
    recording::stopRecording("ended at shut-down");
  });
}

void ExampleInternalsPlugin::enterRealtime() {
  guardedVoid([this] {
    CallScope call(recording::kOpEnterRealtime);
    doEnterRealtime();
  });
}

void ExampleInternalsPlugin::exitRealtime() {
  guardedVoid([this] {
    CallScope call(recording::kOpExitRealtime);
    state.inRealTime = 0;
    traceOperation("---EXITREALTIME---");
  });
}

bool ExampleInternalsPlugin::wantsTelemetryUpdates() {
  CallScope call(recording::kOpWantsTelemetry);
  call.answer(true);
  return true;
}
void ExampleInternalsPlugin::updateTelemetryOld(void*) {}
bool ExampleInternalsPlugin::wantsGraphicsUpdates() {
  CallScope call(recording::kOpWantsGraphics);
  call.answer(true);
  return true;
}
void ExampleInternalsPlugin::updateGraphicsOld(void*) {}
bool ExampleInternalsPlugin::hasHardwareInputs() {
  CallScope call(recording::kOpHasHardwareInputs);
  call.answer(true);
  return true;
}

void ExampleInternalsPlugin::updateHardware(float frameSeconds) {
  if (!recording::capturing()) return;
  CallScope call(recording::kOpUpdateHardware, CallScope::ArgumentsNoted());
  recording::noteUpdateHardware(frameSeconds);
}

void ExampleInternalsPlugin::enableHardware() {
  CallScope call(recording::kOpEnableHardware);
  hardwareEnabled = true;
}

void ExampleInternalsPlugin::disableHardware() {
  CallScope call(recording::kOpDisableHardware);
  hardwareEnabled = false;
}

bool ExampleInternalsPlugin::checkHardwareControl(const char* controlName, float* value) {
  return guarded(false, [&] {
    CallScope call(recording::kOpCheckHardware, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteHardwareQuery(controlName, value);
    bool pressed = hardwareEnabled && controlName && value && QueryHardwareControl(controlName, value);
    call.answer(pressed, value ? *value : 0.0f);
    return pressed;
  });
}

bool ExampleInternalsPlugin::unusedForceQuery(void*) { return false; }
bool ExampleInternalsPlugin::wantsScoringUpdates() {
  CallScope call(recording::kOpWantsScoring);
  call.answer(true);
  return true;
}
void ExampleInternalsPlugin::updateScoringOld(void*) {}

void ExampleInternalsPlugin::startSession() {
  guardedVoid([this] {
    CallScope call(recording::kOpStartSession);
    traceOperation("--STARTSESSION--");
    state.lastGamePhase = -1;
    state.raceStartLatched = 0;
    state.sessionFilesCurrent = false;  // the next session start reads the files afresh
  });
}

void ExampleInternalsPlugin::endSession() {
  guardedVoid([this] {
    CallScope call(recording::kOpEndSession);
    doEndSession();
  });
}

void ExampleInternalsPlugin::updateTelemetry(const HostTelemetry* telemetry) {
  guardedVoid([&] {
    CallScope call(recording::kOpUpdateTelemetry, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteTelemetry(telemetry);
    if (telemetry) doTelemetryUpdate(*telemetry);
  });
}

void ExampleInternalsPlugin::updateGraphics(void*) {}

void ExampleInternalsPlugin::updateScoring(const HostScoring* scoring) {
  guardedVoid([&] {
    CallScope call(recording::kOpUpdateScoring, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteScoring(scoring);
    if (scoring) doScoringUpdate(*scoring);
  });
}

bool ExampleInternalsPlugin::unusedRequest(void*) { return false; }

// ---------------------------------------------------------------- the work

void ExampleInternalsPlugin::doStartup() {
  traceOperation("-STARTUP-", "w");
  if (std::FILE* debug = platform::openFile("debug.txt", "w")) std::fclose(debug);
  hardwareEnabled = true;
  state.lastGamePhase = -1;
  state.sessionFilesCurrent = false;
  ScanPlayerProfiles(state);
  LoadSettings(state);
}

void ExampleInternalsPlugin::doShutdown() {
  traceOperation("-SHUTDOWN-");
  state.teleChannel.close();
  state.scoreChannel.close();
  state.debugChannel.close();
}

void ExampleInternalsPlugin::doEnterRealtime() {
  state.focusSlot = state.playerSlot;
  if (isValidSlot(state.playerSlot)) {
    const VehicleSlot& player = state.slots[state.playerSlot];
    text::copyMember(state.focusDriverName, sizeof state.focusDriverName, player.driverName,
                     sizeof player.driverName);
    text::copyMember(state.focusVehicleName, sizeof state.focusVehicleName, player.vehicleName,
                     sizeof player.vehicleName);
  }
  state.inRealTime = 1;
  state.monitorMode = 0;
  state.scoreChannel.write("B;");
  state.fuelPerLap = 0;
  state.fuelLapsLeft = 0;
  traceOperation("---ENTERREALTIME---");
}

void ExampleInternalsPlugin::doEndSession() {
  traceOperation("--ENDSESSION--");
  ::endSession(state);  // bookkeeping, then the record file is saved
  state.monitorMode = 0;
  state.scoreChannel.write("B;");
  state.teleChannel.write("N;");
  state.lastGamePhase = -1;
  state.sessionFilesCurrent = false;
}

void ExampleInternalsPlugin::doTelemetryUpdate(const HostTelemetry& telemetry) {
  PollHotkeys();
  if (state.inRealTime == 1) {
    sampleTelemetry(state, telemetry);
    refreshFuelLapsLeft(state, telemetry);
  }
  composeTelemetryPage(telemetry);
  sendTelemetryPage();
}

namespace {

enum class PageChoice { None, Plain, AppendedToHeader };

PageChoice composePage(BroadcastState& state, const HostScoring& scoring, char* page) {
  if (scoring.sessionType == kRaceSession) {
    composeRacePage(state, scoring, page, kPageBufferSize);
    return PageChoice::Plain;
  }
  bool testDay = scoring.sessionType == kTestDaySession;
  if (state.monitorMode == 1) {
    if (testDay) {
      composeTestDayMonitorPage(state, scoring, page, kPageBufferSize);
    } else {
      composeMonitorPage(state, scoring, page, kPageBufferSize);
    }
    return PageChoice::Plain;
  }
  if (state.lastGamePhase >= 0) {
    if (testDay) {
      composeTestDayFocusPage(state, scoring, page, kPageBufferSize);
    } else {
      composeFocusPage(state, scoring, page, kPageBufferSize);
    }
    return PageChoice::AppendedToHeader;
  }
  return PageChoice::None;
}

}  // namespace

void ExampleInternalsPlugin::doScoringUpdate(const HostScoring& scoring) {
  char page[kPageBufferSize] = {};
  ingestScoring(state, scoring);

  char header[kHeaderBufferSize];
  const TrackRecordEntry& record = state.trackRecord;
  text::format(header, sizeof header, ";%s;%s;%.*s;%s;%d;%.3f;%.3f,MANT=%d", state.styleName.c_str(),
               state.styleModName.c_str(),
               static_cast<int>(text::boundedLength(record.driverName, sizeof record.driverName)),
               record.driverName, state.recordFilePath.c_str(),
               static_cast<int>(state.recordLoadCount), static_cast<double>(state.trackRecord.bestLap),
               static_cast<double>(state.recordBestTime), static_cast<int>(state.driversKept));

  PageChoice choice = composePage(state, scoring, page);
  page[kPageBufferSize - 1] = '\0';  // the page never exceeds 1,999 characters
  if (choice != PageChoice::None) state.scoreChannel.write(page);
  if (choice == PageChoice::AppendedToHeader) {
    std::size_t used = std::strlen(header);
    text::copy(header + used, sizeof header - used, page);  // cut at 1,499 characters
  }
  state.debugChannel.write(header);
}
