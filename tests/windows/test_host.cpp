// A stand-in for the host, built by the same cross toolchain as the DLL: it
// loads Velmora.dll with LoadLibraryA, finds it through its four exports and
// drives it only through vtable slots with the Microsoft member calling
// convention, as the simulator does. While it keeps the segments open, a
// second process (velmora-segment-reader.exe) reads them.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers/torn_field.h"
#include "host_api/host_records.h"
#include "host_api/plugin_interface.h"
#include "host_records_builder/scoring_update.h"

static_assert(sizeof(void*) == 4, "the host is a 32-bit program");
static_assert(sizeof(HostScoring) == 492, "the vehicle pointer is the record's last member");

namespace {

int gFailures = 0;

void expect(bool condition, const char* what) {
  if (condition) return;
  std::printf("FAIL %s\n", what);
  ++gFailures;
}

void expectText(const char* actual, const char* expected, const char* what) {
  if (actual && std::strcmp(actual, expected) == 0) return;
  std::printf("FAIL %s: \"%s\", expected \"%s\"\n", what, actual ? actual : "(null)", expected);
  ++gFailures;
}

// Slot `slot` of the object's vtable, called as the Microsoft compiler calls
// a member function: `this` in ECX, arguments on the stack, popped by the callee.
template <typename Result, typename... Args>
Result callSlot(void* object, int slot, Args... args) {
  using Member = Result(__attribute__((thiscall)) *)(void*, Args...);
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Member>(vtable[slot])(object, args...);
}

// Calls a slot with `this` in ECX and two words on the stack, and answers how
// many bytes of them the callee popped: 4 per argument under thiscall, none if
// the slot had been compiled with the C calling convention.
unsigned bytesPoppedBySlot(void* object, int slot, std::uint32_t first, std::uint32_t second) {
  struct Call {
    void* self;
    void* function;
    std::uint32_t first;
    std::uint32_t second;
  } call = {object, (*static_cast<void***>(object))[slot], first, second};
  unsigned popped;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "pushl 12(%%ebx)\n\t"
      "pushl 8(%%ebx)\n\t"
      "movl 0(%%ebx), %%ecx\n\t"
      "call *4(%%ebx)\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %%edi, %%eax\n\t"
      "addl $8, %%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(popped)
      : "b"(&call)
      : "ecx", "edx", "edi", "memory", "cc");
  return popped;
}

std::string folderOfThisProgram() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  std::size_t cut = folder.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

// Runs the segment reader as a process of its own and waits for it.
void readSegmentsFromAnotherProcess(const char* step, const char* expectations) {
  std::string command = "\"" + folderOfThisProgram() + "velmora-segment-reader.exe\" " + expectations;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::printf("-- %s\n", step);
  std::fflush(stdout);
  // Inheriting handles gives the reader this program's output.
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("FAIL %s: cannot start the segment reader (error %lu)\n", step, GetLastError());
    ++gFailures;
    return;
  }
  DWORD exitCode = 1;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &exitCode);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (exitCode != 0) {
    std::printf("FAIL %s: the segment reader found a fault\n", step);
    ++gFailures;
  }
}

// An export by its plain name, as the host looks it up.
template <typename Function>
Function resolve(HMODULE library, const char* name) {
  // Through the generic function type, which any function pointer converts to.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool fileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Three cars in a green race, the player's third, as the builder makes the
// records; the test host changes them between calls.
struct Session {
  velmora::host_records_builder::ScoringUpdate update;
  HostTelemetry telemetry = velmora::host_records_builder::makeTelemetry();

  Session() {
    update.scoring.maxLaps = 10;
    update.scoring.gamePhase = kPhaseGreenFlag;
    const char* drivers[] = {"Alex Leader", "Bo Second", "Cy Player"};
    for (int i = 0; i < 3; ++i) {
      char vehicle[16];
      std::snprintf(vehicle, sizeof vehicle, "Car %d", i + 1);
      HostVehicleScoring& car = update.addCar(drivers[i], vehicle, i + 1);
      car.lapsCompleted = 2;
      car.bestLap = 90.0f + static_cast<float>(i);
      car.lastLap = car.bestLap;
      car.currentSector1 = -1.0f;
      car.currentSector2 = -1.0f;
      car.timeBehindNext = i == 0 ? 0.0f : 1.5f;
      car.lapStartTime = 180.0f;
    }
    update.cars[2].isPlayer = 1;
    telemetry.lapNumber = 3;
    telemetry.localVelocity[2] = -50.0f;
    telemetry.gear = 4;
    telemetry.engineRpm = 8000.0f;
    telemetry.engineMaxRpm = 9000.0f;
    telemetry.waterTemp = 90.0f;
    telemetry.oilTemp = 100.0f;
    telemetry.throttle = 1.0f;
    telemetry.fuel = 40.0f;
  }

  const HostScoring* scoring() { return &update.record(); }

  void advance(float seconds) {
    update.scoring.sessionTime += seconds;
    for (HostVehicleScoring& car : update.cars) car.lapDistance += seconds * 50.0f;
  }
};

std::size_t committedBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

// Creating and destroying many objects with flags 1 must not grow the process;
// flags 0 runs the destructor only, so the same loop then leaks every object.
// The second loop shows that the measurement would see a leak. The plug-in
// object is a thin adapter of a few bytes, so it takes many to see one.
void checkThatDestroyFrees(void* info) {
  constexpr int kObjects = 400000;
  auto churn = [info](unsigned flags) {
    std::size_t before = committedBytes();
    for (int i = 0; i < kObjects; ++i) {
      void* object = callSlot<void*>(info, info_slot::kCreate);
      if (!object) return static_cast<std::size_t>(0);
      callSlot<void*>(object, object_slot::kDestroyInstance, flags);
    }
    std::size_t after = committedBytes();
    return after > before ? after - before : 0;
  };
  churn(1);  // the heap settles first
  std::size_t freedGrowth = churn(1);
  std::size_t keptGrowth = churn(0);
  std::printf("-- %d objects destroyed with flags 1: %zu KiB more; with flags 0: %zu KiB more\n", kObjects,
              freedGrowth / 1024, keptGrowth / 1024);
  expect(keptGrowth > 4u * 1024u * 1024u, "the memory meter sees objects that are not freed");
  expect(freedGrowth < 1024u * 1024u, "destroying with flags 1 frees the object");
}

bool writeText(const char* path, const char* text) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fputs(text, file);
  return std::fclose(file) == 0;
}

// A lifecycle with Record=1 in the settings: the recording the DLL makes is
// replayed with --verify by the Linux host (scripts/windows-tests.sh), which
// shows both builds share the record layouts and give the same pages.
int recordLifecycle(void* info) {
  CreateDirectoryA("Plugins", nullptr);
  CreateDirectoryA("Plugins\\Velmora", nullptr);
  CreateDirectoryA("Plugins\\Velmora\\Events", nullptr);
  CreateDirectoryA("UserData", nullptr);
  CreateDirectoryA("UserData\\Cy Player", nullptr);
  expect(writeText("Plugins\\Velmora\\TvSetting.ini",
                   "[Setting]\r\nStanding=s\r\nMonitorToggle=m\r\nBack=b\r\nSaveMode=0\r\nRecord=1\r\n"),
         "the settings file is written");
  expect(writeText("Plugins\\Velmora\\default.tv", "WINDOWS_STYLE\r\n"), "the style file is written");
  expect(writeText("UserData\\Cy Player\\Cy Player.plr",
                   "Vehicle File=\"GAMEDATA\\VEHICLES\\TESTMOD\\car.veh\"\r\nGame Description=\"TestMod.rfm\"\r\n"),
         "the profile is written");
  void* plugin = callSlot<void*>(info, info_slot::kCreate);
  if (!plugin) {
    std::printf("FAIL the info object's create slot answers null\n");
    return 1;
  }
  Session session;
  float value = 0.0f;
  callSlot<void>(plugin, object_slot::kStartup);   // start-up
  callSlot<void>(plugin, object_slot::kEnableHardware);  // enable hardware
  callSlot<void>(plugin, object_slot::kStartSession);  // start session
  for (int update = 0; update < 40; ++update) {
    session.advance(0.5f);
    session.telemetry.engineRpm = 6000.0f + 50.0f * static_cast<float>(update);
    session.update.cars[update % 3].lastLap = 91.0f + 0.1f * static_cast<float>(update);
    callSlot<void>(plugin, object_slot::kUpdateScoring, session.scoring());
    if (update == 0) callSlot<void>(plugin, object_slot::kEnterRealtime);  // enter real time
    callSlot<void>(plugin, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&session.telemetry));
    callSlot<void>(plugin, object_slot::kUpdateHardware, 0.1f);
    callSlot<bool>(plugin, object_slot::kCheckHardwareControl, "ViewNextVehicle", &value);
    Sleep(5);
  }
  callSlot<void>(plugin, object_slot::kExitRealtime);   // exit real time
  callSlot<void>(plugin, object_slot::kEndSession);  // end session
  callSlot<void>(plugin, object_slot::kShutdown);   // shut-down: the recording is closed
  callSlot<void*>(plugin, object_slot::kDestroyInstance, 1u);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("Plugins\\Velmora\\Recordings\\*.vrec", &found);
  expect(search != INVALID_HANDLE_VALUE, "the recording is in Plugins\\Velmora\\Recordings");
  if (search != INVALID_HANDLE_VALUE) {
    std::printf("recording: Plugins\\Velmora\\Recordings\\%s\n", found.cFileName);
    expect(std::strchr(found.cFileName, ':') == nullptr, "the recording's name holds no ':'");
    FindClose(search);
  }
  std::printf("%s\n", gFailures == 0 ? "windows recording: all checks passed" : "windows recording: FAILED");
  return gFailures == 0 ? 0 : 1;
}

// The torn-read check across processes: Velmora.dll writes the field feed as
// fast as this host can call it while velmora-segment-reader.exe, a process
// of its own, checks every snapshot it accepts (tests/helpers/torn_field.h).
int feedStress(void* info, unsigned milliseconds) {
  constexpr int kCars = 20;
  CreateDirectoryA("UserData", nullptr);
  CreateDirectoryA("UserData\\Cy Player", nullptr);
  expect(writeText("UserData\\Cy Player\\Cy Player.plr", "Game Description=\"TestMod.rfm\"\r\n"),
         "the profile is written");
  void* plugin = callSlot<void*>(info, 7);
  if (!plugin) {
    std::printf("FAIL the info object's create slot answers null\n");
    return 1;
  }
  velmora::host_records_builder::ScoringUpdate update;
  update.scoring.gamePhase = kPhaseGreenFlag;
  update.scoring.maxLaps = 2000;
  for (int i = 0; i < kCars; ++i) {
    char driver[32], vehicle[16];
    std::snprintf(driver, sizeof driver, i == 0 ? "Cy Player" : "Driver %d", i);
    std::snprintf(vehicle, sizeof vehicle, "Car %d", i);
    update.addCar(driver, vehicle, 0);
  }
  update.cars[0].isPlayer = 1;
  callSlot<void>(plugin, 6);   // start-up
  callSlot<void>(plugin, 22);  // start session
  torn_field::stageUpdate(update, 0);
  callSlot<void>(plugin, 26, &update.record());  // makes the feed's segment

  std::string command = "\"" + folderOfThisProgram() + "velmora-segment-reader.exe\" field-stress " +
                        std::to_string(milliseconds) + " " + std::to_string(kCars);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::fflush(stdout);
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("FAIL cannot start the segment reader (error %lu)\n", GetLastError());
    return 1;
  }
  std::uint32_t g = 1;
  const DWORD deadline = GetTickCount() + milliseconds + 30000;
  while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT && GetTickCount() < deadline) {
    for (int burst = 0; burst < 64; ++burst, ++g) {
      torn_field::stageUpdate(update, g);
      callSlot<void>(plugin, 26, &update.record());
    }
  }
  DWORD exitCode = 1;
  if (WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exitCode);
  else TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  callSlot<void>(plugin, 23);  // end session
  callSlot<void>(plugin, 7);   // shut-down
  callSlot<void*>(plugin, 0, 1u);
  std::printf("field feed stress: %u updates written by Velmora.dll\n", g);
  expect(exitCode == 0, "the segment reader found every accepted snapshot whole");
  std::printf("%s\n", gFailures == 0 ? "windows field feed stress: all checks passed" : "windows field feed stress: FAILED");
  return gFailures == 0 ? 0 : 1;
}

// The telemetry channel's text as a display program reads it.
std::string teleText() {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\TeleObject");
  if (!mapping) return std::string();
  std::string text;
  if (const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2000))) {
    text.assign(view, strnlen(view, 2000));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return text;
}

// The simulator while a director sends a command from velmora-overlay.exe
// (scripts/windows-tests.sh): telemetry updates every 10 ms until the status
// record the command asks for ("G;") is on the telemetry channel, for at
// most 90 s.
int commandLifecycle(void* info) {
  CreateDirectoryA("Plugins", nullptr);
  CreateDirectoryA("Plugins\\Velmora", nullptr);
  expect(writeText("Plugins\\Velmora\\TvSetting.ini", "[Setting]\r\n"), "the settings file is written");
  void* plugin = callSlot<void*>(info, info_slot::kCreate);
  if (!plugin) {
    std::printf("FAIL the info object's create slot answers null\n");
    return 1;
  }
  Session session;
  callSlot<void>(plugin, object_slot::kStartup);
  callSlot<void>(plugin, object_slot::kStartSession);
  callSlot<void>(plugin, object_slot::kUpdateScoring, session.scoring());
  callSlot<void>(plugin, object_slot::kEnterRealtime);
  std::printf("taking commands\n");
  std::fflush(stdout);
  bool carried = false;
  for (int update = 0; update < 9000 && !carried; ++update) {
    if (update % 50 == 0) {
      session.advance(0.5f);
      callSlot<void>(plugin, object_slot::kUpdateScoring, session.scoring());
    }
    callSlot<void>(plugin, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&session.telemetry));
    carried = teleText().rfind("G;", 0) == 0;
    Sleep(10);
  }
  callSlot<void>(plugin, object_slot::kExitRealtime);
  callSlot<void>(plugin, object_slot::kEndSession);
  callSlot<void>(plugin, object_slot::kShutdown);
  callSlot<void*>(plugin, object_slot::kDestroyInstance, 1u);
  expect(carried, "the command from velmora-overlay.exe is carried out: the status record is G;");
  std::printf("%s\n", gFailures == 0 ? "windows command: all checks passed" : "windows command: FAILED");
  return gFailures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  HMODULE library = LoadLibraryA("Velmora.dll");
  if (!library) {
    std::printf("FAIL LoadLibraryA(\"Velmora.dll\"): error %lu\n", GetLastError());
    return 1;
  }
  auto getName = resolve<const char* (*)()>(library, "GetPluginName");
  auto getVersion = resolve<unsigned (*)()>(library, "GetPluginVersion");
  auto getCount = resolve<unsigned (*)()>(library, "GetPluginObjectCount");
  auto getInfo = resolve<void* (*)(unsigned)>(library, "GetPluginObjectInfo");
  if (!getName || !getVersion || !getCount || !getInfo) {
    std::printf("FAIL the four exports are not all found under their plain names\n");
    return 1;
  }

  // Identity answers.
  expectText(getName(), "ExampleInternalsPlugin - 2005.11.30", "GetPluginName");
  expect(getVersion() == 1, "GetPluginVersion answers 1");
  expect(getCount() == 1, "GetPluginObjectCount answers 1");
  void* info = getInfo(0);
  if (!info) {
    std::printf("FAIL GetPluginObjectInfo(0) answers null\n");
    return 1;
  }
  if (argc > 2 && std::strcmp(argv[1], "--feed-stress") == 0) {
    int result = feedStress(info, static_cast<unsigned>(std::atoi(argv[2])));
    FreeLibrary(library);
    return result;
  }
  if (argc > 1 && std::strcmp(argv[1], "--command") == 0) {
    int result = commandLifecycle(info);
    FreeLibrary(library);
    return result;
  }
  if (argc > 1 && std::strcmp(argv[1], "--record") == 0) {
    int result = recordLifecycle(info);
    FreeLibrary(library);
    return result;
  }
  expect(getInfo(0) == info, "GetPluginObjectInfo(0) answers the same object every time");
  expect(getInfo(1) == nullptr, "GetPluginObjectInfo(1) answers null");
  expectText(callSlot<const char*>(info, info_slot::kGetName), "InternalsPlugin", "info name");
  expectText(callSlot<const char*>(info, info_slot::kGetFullName), "ExampleInternalsPlugin - 2005.11.30 - InternalsPlugin", "info full name");
  expectText(callSlot<const char*>(info, info_slot::kGetDescription), "Example Internals Plugin", "info description");
  expect(callSlot<unsigned>(info, info_slot::kGetType) == 9, "info type is 9");
  expectText(callSlot<const char*>(info, info_slot::kGetSubType), "Internals", "info sub-type");
  expect(callSlot<unsigned>(info, info_slot::kGetVersion) == 3, "info version is 3");

  void* plugin = callSlot<void*>(info, info_slot::kCreate);
  if (!plugin) {
    std::printf("FAIL the info object's create slot answers null\n");
    return 1;
  }
  expect(callSlot<void*>(plugin, object_slot::kGetInfo) == info, "the object's info slot answers the info object");
  expect(callSlot<int>(plugin, object_slot::kUnusedCount) == 0, "slot 3 answers 0");
  expect(callSlot<void*>(plugin, object_slot::kUnusedLookup, static_cast<void*>(nullptr)) == nullptr, "slot 4 answers null");
  expect(callSlot<bool>(plugin, object_slot::kWantsTelemetryUpdates) && callSlot<bool>(plugin, object_slot::kWantsGraphicsUpdates) && callSlot<bool>(plugin, object_slot::kHasHardwareInputs) &&
             callSlot<bool>(plugin, object_slot::kWantsScoringUpdates),
         "the plug-in wants telemetry, graphics, hardware and scoring");
  expect(!callSlot<bool>(plugin, object_slot::kUnusedRequest, static_cast<void*>(nullptr)), "slot 27 answers false");

  // The Microsoft member calling convention: the callee pops its arguments,
  // 4 bytes for each one the slot takes. Only slots that are harmless with
  // zero arguments (null pointers, 0.0f) and before start-up are probed.
  struct ArgumentBytes {
    int slot;
    unsigned bytes;
  };
  const ArgumentBytes objectSlots[] = {
      {2, 0},  {3, 0},  {4, 4},  {5, 4},  {10, 0}, {11, 4}, {12, 0}, {13, 4}, {14, 0}, {15, 4},
      {17, 0}, {16, 0}, {18, 8}, {19, 4}, {20, 0}, {21, 4}, {24, 4}, {25, 4}, {26, 4}, {27, 4},
  };
  auto probeSlots = [](void* object, const char* which, const ArgumentBytes* probes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      unsigned popped = bytesPoppedBySlot(object, probes[i].slot, 0, 0);
      if (popped == probes[i].bytes) continue;
      std::printf("FAIL %s slot %d pops %u bytes of arguments, expected %u (thiscall)\n", which, probes[i].slot,
                  popped, probes[i].bytes);
      ++gFailures;
    }
  };
  probeSlots(plugin, "object", objectSlots, sizeof objectSlots / sizeof objectSlots[0]);
  const ArgumentBytes infoSlots[] = {{0, 4}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
  probeSlots(info, "info", infoSlots, sizeof infoSlots / sizeof infoSlots[0]);

  float value = 0.0f;
  const char* control = "ViewNextVehicle";
  Session session;
  callSlot<void>(plugin, object_slot::kStartup);   // start-up
  callSlot<void>(plugin, object_slot::kStartSession);  // start session
  callSlot<void>(plugin, object_slot::kEnterRealtime);   // enter real time
  expect(fileExists("debug.txt"), "start-up creates debug.txt in the working directory");
  readSegmentsFromAnotherProcess("entered real time", "score=B; telemetry=absent debug=absent");

  for (int update = 0; update < 5; ++update) {
    session.advance(0.5f);
    callSlot<void>(plugin, object_slot::kUpdateScoring, session.scoring());
    callSlot<void>(plugin, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&session.telemetry));
  }
  callSlot<void>(plugin, object_slot::kUpdateHardware, 0.02f);  // update hardware
  callSlot<bool>(plugin, object_slot::kCheckHardwareControl, control, &value);
  readSegmentsFromAnotherProcess("race session running", "score=race debug=header telemetry=Y;");

  callSlot<void>(plugin, object_slot::kExitRealtime);   // exit real time
  callSlot<void>(plugin, object_slot::kEndSession);  // end session
  readSegmentsFromAnotherProcess("session ended", "score=B;... telemetry=N;... debug=header");

  callSlot<void>(plugin, object_slot::kShutdown);  // shut-down closes the plug-in's mappings
  readSegmentsFromAnotherProcess("shut down", "score=absent telemetry=absent debug=absent");
  expect(!fileExists("MAP_DEBUG.txt"), "no mapping failure was reported");

  expect(callSlot<void*>(plugin, object_slot::kDestroyInstance, 1u) == plugin, "the destructor slot answers the object");
  checkThatDestroyFrees(info);

  FreeLibrary(library);
  std::printf("%s\n", gFailures == 0 ? "windows host: all checks passed" : "windows host: FAILED");
  return gFailures == 0 ? 0 : 1;
}
