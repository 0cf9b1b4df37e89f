#include "host/plugin.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <new>

#include "control/camera_focus.h"
#include "control/hotkey_polling.h"
#include "control/player_profile.h"
#include "control/settings.h"
#include "output/field_view_builder.h"
#include "output/formatters.h"
#include "output/header.h"
#include "output/practice_pages.h"
#include "output/race_page.h"
#include "output/telemetry_page.h"
#include "recorder/capture.h"
#include "recorder/inputs.h"
#include "recorder/recorder.h"
#include "recording/format.h"
#include "session/caption_changes.h"
#include "session/ingestion.h"
#include "state/broadcast_state.h"
#include "state/telemetry_sampling.h"
#include "text/text.h"

namespace velmora {

const char* const kPluginBanner = "ExampleInternalsPlugin - 2005.11.30";

namespace {

const char* const kInfoName = "InternalsPlugin";
const char* const kTraceFiles[] = {"ExampleInternalsTelemetryOutput.txt",
                                   "ExampleInternalsGraphicsOutput.txt",
                                   "ExampleInternalsScoringOutput.txt"};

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

// Reads the vehicle files of every profile's mod on a worker thread, so the
// first session start finds them read. The worker works on copies only.
void startVehiclePreload(const BroadcastState& state, VehiclePreload& preload) {
  std::vector<PlayerProfileEntry> profiles(state.playerProfiles,
                                           state.playerProfiles + std::min<std::int32_t>(
                                                                      std::max<std::int32_t>(state.playerProfileCount, 0),
                                                                      kMaxPlayerProfiles));
  if (profiles.empty()) return;
  preload.start([profiles] {
    std::vector<std::string> texts;
    for (const PlayerProfileEntry& entry : profiles) {
      char name[sizeof entry.profileName + 1];
      char folder[sizeof entry.folderName + 1];
      text::copyMember(name, sizeof name, entry.profileName, sizeof entry.profileName);
      text::copyMember(folder, sizeof folder, entry.folderName, sizeof entry.folderName);
      std::string vehicleFile = readProfileFile(name, folder).profileVehicleFile;
      if (!vehicleFile.empty()) texts.push_back(vehicleFile);
    }
    return texts;
  });
}

// The settings report's summary as the field feed carries it: how many lines
// could not be used, and the first of them in words ("line 3: ...").
void passSettingsSummary(const SettingsSummary& summary, FieldFeedReports& reports) {
  reports.settingsProblemCount = summary.problemCount > 0 ? static_cast<std::uint32_t>(summary.problemCount) : 0;
  char* text = reports.settingsFirstProblem;
  text[0] = '\0';
  if (summary.shownCount <= 0) return;
  text::Appender out(text, sizeof reports.settingsFirstProblem);
  if (summary.problems[0].line > 0) {
    out.append("line ");
    out.appendInt(summary.problems[0].line);
    out.append(": ");
  }
  // The text cut to what is left of the feed's array.
  const std::size_t used = out.length();
  text::copyMember(text + used, sizeof reports.settingsFirstProblem - used, summary.problems[0].text,
                   sizeof summary.problems[0].text);
}

}  // namespace

void traceOperation(const char* text, const char* mode) {
  for (const char* path : kTraceFiles) {
    std::FILE* file = inputs::openFile(path, mode);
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
  return guarded<PluginObject*>(nullptr, [] { return new VelmoraPlugin(); });
}

// ---------------------------------------------------------------- plug-in object

PluginIo gPluginIo;

VelmoraPlugin::VelmoraPlugin() : VelmoraPlugin(gBroadcastState, gPluginIo) {}

VelmoraPlugin::VelmoraPlugin(BroadcastState& s, PluginIo& i) : state(s), io(i) {}

void* VelmoraPlugin::destroyInstance(unsigned flags) {
  // A host that destroys the object without a shut-down still gets the
  // recording closed and its thread joined.
  guardedVoid([] { recording::stopRecording("ended when the plug-in object was destroyed"); });
  // The host's deleting destructor: bit 0 asks for the memory to be freed.
  if (flags & 1u) {
    delete this;
  } else {
    this->~VelmoraPlugin();
  }
  return this;
}

// Every operation that reaches the plug-in's work is recorded with its
// arguments and answer while a session recording runs (recording/).
using recording::CallScope;

void VelmoraPlugin::destroy() { shutdown(); }
PluginObjectInfo* VelmoraPlugin::getInfo() { return &gPluginInfo; }
int VelmoraPlugin::unusedCount() { return 0; }
void* VelmoraPlugin::unusedLookup(void*) { return nullptr; }
void* VelmoraPlugin::unusedLookupByIndex(void*) { return nullptr; }

void VelmoraPlugin::startup() {
  guardedVoid([this] {
    // The settings file is opened once; whether to record is in it, and the
    // recording starts before the start-up's other reads so that it holds them.
    const SettingsReading settings = readSettingsFile();
    if (!recording::recordingRunning() && recordingWanted(settings.records)) recording::startRecording();
    CallScope call(recording::kOpStartup);
    doStartup(settings);
    // A recording that could not start says so in the plug-in's log, below
    // the settings report; in the trace when no log can take it.
    std::string untold = recording::untoldNotice();
    if (!untold.empty()) traceOperation(untold.c_str());
  });
}

void VelmoraPlugin::shutdown() {
  guardedVoid([this] {
    {
      CallScope call(recording::kOpShutdown);
      doShutdown();
    }
    bool recorded = recording::recordingRunning();
    recording::stopRecording("ended at shut-down");
    // One that stopped early (full queue or disk, a failed write) is in the
    // logs already, written by the recorder's thread; the trace takes the
    // line when they could not.
    std::string untold = recorded ? recording::untoldNotice() : std::string();
    if (!untold.empty()) traceOperation(untold.c_str());
  });
}

void VelmoraPlugin::enterRealtime() {
  guardedVoid([this] {
    CallScope call(recording::kOpEnterRealtime);
    doEnterRealtime();
  });
}

void VelmoraPlugin::exitRealtime() {
  guardedVoid([this] {
    CallScope call(recording::kOpExitRealtime);
    state.inRealTime = false;
    traceOperation("---EXITREALTIME---");
  });
}

bool VelmoraPlugin::wantsTelemetryUpdates() {
  CallScope call(recording::kOpWantsTelemetry);
  call.answer(true);
  return true;
}
void VelmoraPlugin::updateTelemetryOld(void*) {}
bool VelmoraPlugin::wantsGraphicsUpdates() {
  CallScope call(recording::kOpWantsGraphics);
  call.answer(true);
  return true;
}
void VelmoraPlugin::updateGraphicsOld(void*) {}
bool VelmoraPlugin::hasHardwareInputs() {
  CallScope call(recording::kOpHasHardwareInputs);
  call.answer(true);
  return true;
}

void VelmoraPlugin::updateHardware(float frameSeconds) {
  if (!recording::capturing()) return;
  CallScope call(recording::kOpUpdateHardware, CallScope::ArgumentsNoted());
  recording::noteUpdateHardware(frameSeconds);
}

void VelmoraPlugin::enableHardware() {
  CallScope call(recording::kOpEnableHardware);
  hardwareEnabled = true;
}

void VelmoraPlugin::disableHardware() {
  CallScope call(recording::kOpDisableHardware);
  hardwareEnabled = false;
}

bool VelmoraPlugin::checkHardwareControl(const char* controlName, float* value) {
  return guarded(false, [&] {
    CallScope call(recording::kOpCheckHardware, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteHardwareQuery(controlName, value);
    bool pressed = hardwareEnabled && controlName && value && answerCameraControl(state, controlName, value);
    call.answer(pressed, value ? *value : 0.0f);
    return pressed;
  });
}

bool VelmoraPlugin::unusedForceQuery(void*) { return false; }
bool VelmoraPlugin::wantsScoringUpdates() {
  CallScope call(recording::kOpWantsScoring);
  call.answer(true);
  return true;
}
void VelmoraPlugin::updateScoringOld(void*) {}

void VelmoraPlugin::startSession() {
  guardedVoid([this] {
    CallScope call(recording::kOpStartSession);
    traceOperation("--STARTSESSION--");
    state.lastGamePhase = -1;
    state.raceStartLatched = false;
    state.sessionFilesCurrent = false;  // the next session start reads the files afresh
  });
}

void VelmoraPlugin::endSession() {
  guardedVoid([this] {
    CallScope call(recording::kOpEndSession);
    doEndSession();
  });
}

void VelmoraPlugin::updateTelemetry(const HostTelemetry* telemetry) {
  guardedVoid([&] {
    CallScope call(recording::kOpUpdateTelemetry, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteTelemetry(telemetry);
    if (telemetry) doTelemetryUpdate(*telemetry);
  });
}

void VelmoraPlugin::updateGraphics(void*) {}

void VelmoraPlugin::updateScoring(const HostScoring* scoring) {
  guardedVoid([&] {
    CallScope call(recording::kOpUpdateScoring, CallScope::ArgumentsNoted());
    if (recording::capturing()) recording::noteScoring(scoring);
    if (scoring) doScoringUpdate(*scoring);
  });
}

bool VelmoraPlugin::unusedRequest(void*) { return false; }

// ---------------------------------------------------------------- the work

void VelmoraPlugin::doStartup(const SettingsReading& settings) {
  traceOperation("-STARTUP-", "w");
  if (std::FILE* debug = inputs::openFile("debug.txt", "w")) std::fclose(debug);
  hardwareEnabled = true;
  state.lastGamePhase = -1;
  state.sessionFilesCurrent = false;
  scanPlayerProfiles(state);
  // Read before the recording began: its bytes go into the recording here,
  // where the start-up takes its bindings from it.
  if (recording::capturing()) {
    if (settings.path != kSettingsFilePath) recording::noteFileOpen(kSettingsFilePath, "r", false);
    recording::noteFileOpen(settings.path, "r", settings.found);
  }
  loadSettingsFrom(state, settings.records);
  // The operator's report of the reading goes to the plug-in's log, here at
  // start-up where a file write costs nothing on air.
  io.settingsSummary = reportSettings(settings, state);
  startVehiclePreload(state, io.vehiclePreload);
  io.commandInbox.open();
  io.fieldChannel.restartCount();
  // The feed tells its readers that this is another start-up: the clock's
  // reading now (recorded, so a replay writes the same), never 0.
  io.fieldChannel.reports.startupId = inputs::tickCount() | 1u;
  passSettingsSummary(io.settingsSummary, io.fieldChannel.reports);
}

void VelmoraPlugin::doShutdown() {
  traceOperation("-SHUTDOWN-");
  io.vehiclePreload.finish(state.vehicleDirectory);
  io.commandInbox.close();
  io.teleChannel.close();
  io.scoreChannel.close();
  io.debugChannel.close();
  io.fieldChannel.close();
}

void VelmoraPlugin::doEnterRealtime() {
  state.focusSlot = state.playerSlot;
  if (isValidSlot(state.playerSlot)) {
    const VehicleSlot& player = state.slots[state.playerSlot];
    text::copyMember(state.focusDriverName, sizeof state.focusDriverName, player.driverName,
                     sizeof player.driverName);
    text::copyMember(state.focusVehicleName, sizeof state.focusVehicleName, player.vehicleName,
                     sizeof player.vehicleName);
  }
  state.inRealTime = true;
  state.monitorMode = 0;
  io.scoreChannel.write("B;");
  state.fuelPerLap = 0;
  state.fuelLapsLeft = 0;
  traceOperation("---ENTERREALTIME---");
}

void VelmoraPlugin::doEndSession() {
  traceOperation("--ENDSESSION--");
  velmora::endSession(state);  // bookkeeping, then the record file is saved
  state.monitorMode = 0;
  io.scoreChannel.write("B;");
  io.teleChannel.write("N;");
  state.lastGamePhase = -1;
  state.sessionFilesCurrent = false;
}

void VelmoraPlugin::doTelemetryUpdate(const HostTelemetry& telemetry) {
  if (const char* status = pollHotkeys(state)) io.scoreChannel.write(status);
  // The console's commands after the keys, each as its key would run it.
  commands::Batch taken = io.commandInbox.take(state.vehicleCount);
  // The field feed tells the console how far the plug-in got.
  io.fieldChannel.reports.lastCommandSequence = io.commandInbox.cursor().taken;
  io.fieldChannel.reports.commandsRefused = io.commandInbox.cursor().refused;
  io.fieldChannel.reports.commandSegmentRepairs = io.commandInbox.repairs() + io.commandInbox.renewals();
  io.fieldChannel.reports.commandReaderResyncs = io.commandInbox.resyncs();
  for (int i = 0; i < taken.count; ++i) {
    const commands::Command& command = taken.commands[i];
    CommandOutcome outcome = runOperatorCommand(state, command.code, command.argument);
    if (outcome.toWrite) io.scoreChannel.write(outcome.toWrite);
  }
  if (state.inRealTime) {
    sampleTelemetry(state, telemetry);
    refreshFuelLapsLeft(state, telemetry);
  }
  composeTelemetryPage(state, telemetry, io.telemetryStrip);
  io.teleChannel.write(telemetryPageToWrite(state, io.telemetryStrip));
}

VelmoraPlugin::PageChoice VelmoraPlugin::composePage(const HostScoring& scoring, char* page) {
  const FieldView& view = state.field;
  if (scoring.sessionType == kSessionRace) {
    composeRacePage(state, scoring, view, io.racePage, page, kPageBufferSize);
    applyCaptionChanges(state, io.racePage.captions);
    return PageChoice::Plain;
  }
  bool testDay = scoring.sessionType == kSessionTestDay;
  if (state.monitorMode == 1) {
    (testDay ? composeTestDayMonitorPage : composeMonitorPage)(state, scoring, view, io.practicePages, page,
                                                               kPageBufferSize);
    return PageChoice::Plain;
  }
  if (state.lastGamePhase >= 0) {
    (testDay ? composeTestDayFocusPage : composeFocusPage)(state, scoring, view, io.practicePages, page,
                                                           kPageBufferSize);
    return PageChoice::AppendedToHeader;
  }
  return PageChoice::None;
}

void VelmoraPlugin::doScoringUpdate(const HostScoring& scoring) {
  char page[kPageBufferSize];
  page[0] = '\0';
  ingestScoring(state, scoring, &io.vehiclePreload);
  // One view of the field for this update, read by whichever page is composed.
  buildFieldView(state.field, state, scoring, state.recordIndexOfCar);

  char header[kHeaderBufferSize];
  composeHeader(state, header, sizeof header);

  PageChoice choice = composePage(scoring, page);
  page[kPageBufferSize - 1] = '\0';  // the page never exceeds 1,999 characters
  if (choice != PageChoice::None) io.scoreChannel.write(page);
  if (choice == PageChoice::AppendedToHeader) {
    std::size_t used = std::strlen(header);
    text::copy(header + used, sizeof header - used, page);  // cut at 1,499 characters
  }
  io.debugChannel.write(header);
  io.fieldChannel.publish(state, scoring, state.field);
}

}  // namespace velmora
