#include "tools/sim_host/plugin_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "host_api/plugin_interface.h"

namespace {

// A member call on Linux x86-64 is a plain call with `this` first.
template <typename Result, typename... Args>
Result callSlot(void* object, int slot, Args... args) {
  // The first word of a polymorphic object points to its vtable, so reading the object as
  // `void***` gives the slot array. Slot 6 is then the seventh entry.
  void** vtable = *static_cast<void***>(object);
  using Function = Result (*)(void*, Args...);
  // The function type comes from the arguments at the call, and nothing checks it against the
  // slot. Callers must pass exactly the types the slot takes, such as `1u` for an unsigned flag or
  // an address for a reference.
  return reinterpret_cast<Function>(vtable[slot])(object, args...);
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& error) {
  // A null symbol counts as not exported. `error` is written only then, so an earlier text stays
  // on success.
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (!function) error = std::string("the library does not export ") + name;
  return function != nullptr;
}

}  // namespace

PluginLibrary::~PluginLibrary() {
  // The object's code lives in the library, so its destroy slot must run while the library is
  // still mapped.
  destroyObject();
  if (handle_) dlclose(handle_);
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a session; RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // dlerror() may return null, and a std::string must not be built from null.
    const char* reason = dlerror();
    error = reason ? reason : "dlopen failed";
    return false;
  }
  // Optional: only a replay needs them.
  queueInput_ = reinterpret_cast<decltype(queueInput_)>(dlsym(handle_, "VelmoraQueueInput"));
  clearInputs_ = reinterpret_cast<decltype(clearInputs_)>(dlsym(handle_, "VelmoraClearInputs"));
  observeWrites_ = reinterpret_cast<decltype(observeWrites_)>(dlsym(handle_, "VelmoraObserveChannelWrites"));
  recordingBacklog_ = reinterpret_cast<decltype(recordingBacklog_)>(dlsym(handle_, "VelmoraRecordingBacklog"));
  // The chain stops at the first export that is not found, so `error` names that one.
  return resolve(handle_, "GetPluginName", getPluginName_, error) &&
         resolve(handle_, "GetPluginVersion", getPluginVersion_, error) &&
         resolve(handle_, "GetPluginObjectCount", getPluginObjectCount_, error) &&
         resolve(handle_, "GetPluginObjectInfo", getPluginObjectInfo_, error) &&
         resolve(handle_, "VelmoraSetTickCount", setTickCount_, error) &&
         resolve(handle_, "VelmoraReleaseTickCount", releaseTickCount_, error) &&
         resolve(handle_, "VelmoraSetKeyState", setKeyState_, error);
}

const char* PluginLibrary::pluginName() const { return getPluginName_(); }
unsigned PluginLibrary::pluginVersion() const { return getPluginVersion_(); }
unsigned PluginLibrary::objectCount() const { return getPluginObjectCount_(); }
void* PluginLibrary::objectInfo(unsigned index) const { return getPluginObjectInfo_(index); }

const char* PluginLibrary::infoName() const { return callSlot<const char*>(info_, info_slot::kGetName); }
const char* PluginLibrary::infoFullName() const { return callSlot<const char*>(info_, info_slot::kGetFullName); }
const char* PluginLibrary::infoDescription() const { return callSlot<const char*>(info_, info_slot::kGetDescription); }
unsigned PluginLibrary::infoType() const { return callSlot<unsigned>(info_, info_slot::kGetType); }
const char* PluginLibrary::infoSubType() const { return callSlot<const char*>(info_, info_slot::kGetSubType); }
unsigned PluginLibrary::infoVersion() const { return callSlot<unsigned>(info_, info_slot::kGetVersion); }

bool PluginLibrary::createObject() {
  // The info object stays in `info_`, which the info getters read, so they can be called only
  // after this.
  info_ = getPluginObjectInfo_(0);
  if (!info_) return false;
  object_ = callSlot<void*>(info_, info_slot::kCreate);
  return object_ != nullptr;
}

void PluginLibrary::destroyObject() {
  // Clearing the pointer afterwards makes a second call do nothing, as when the destructor follows
  // an explicit destroy.
  if (object_) callSlot<void*>(object_, object_slot::kDestroyInstance, 1u);
  object_ = nullptr;
}

void PluginLibrary::startup() { callSlot<void>(object_, object_slot::kStartup); }
void PluginLibrary::shutdown() {
  // The stand-in records every call: it lets the recording's writer empty
  // its queue first (bounded), where a simulator would not wait. The
  // recorder's own short shut-down deadline is for a slow disk at the
  // simulator's exit, not for a machine that packs slowly.
  for (int i = 0; i < 240000 && recordingBacklog() > 0; ++i) usleep(500);
  callSlot<void>(object_, object_slot::kShutdown);
}
void PluginLibrary::enterRealtime() { callSlot<void>(object_, object_slot::kEnterRealtime); }
void PluginLibrary::exitRealtime() { callSlot<void>(object_, object_slot::kExitRealtime); }
bool PluginLibrary::wantsTelemetryUpdates() { return callSlot<bool>(object_, object_slot::kWantsTelemetryUpdates); }
bool PluginLibrary::wantsGraphicsUpdates() { return callSlot<bool>(object_, object_slot::kWantsGraphicsUpdates); }
bool PluginLibrary::hasHardwareInputs() { return callSlot<bool>(object_, object_slot::kHasHardwareInputs); }
void PluginLibrary::updateHardware(float frameSeconds) { callSlot<void>(object_, object_slot::kUpdateHardware, frameSeconds); }
void PluginLibrary::enableHardware() { callSlot<void>(object_, object_slot::kEnableHardware); }
void PluginLibrary::disableHardware() { callSlot<void>(object_, object_slot::kDisableHardware); }
bool PluginLibrary::checkHardwareControl(const char* name, float* value) {
  return callSlot<bool>(object_, object_slot::kCheckHardwareControl, name, value);
}
bool PluginLibrary::wantsScoringUpdates() { return callSlot<bool>(object_, object_slot::kWantsScoringUpdates); }
void PluginLibrary::startSession() { callSlot<void>(object_, object_slot::kStartSession); }
void PluginLibrary::endSession() { callSlot<void>(object_, object_slot::kEndSession); }
void PluginLibrary::updateTelemetry(const HostTelemetry& telemetry) {
  callSlot<void>(object_, object_slot::kUpdateTelemetry, &telemetry);
}
void PluginLibrary::updateScoring(const HostScoring& scoring) { callSlot<void>(object_, object_slot::kUpdateScoring, &scoring); }

void PluginLibrary::setTickCount(std::uint32_t ms) { setTickCount_(ms); }
void PluginLibrary::releaseTickCount() { releaseTickCount_(); }
void PluginLibrary::setKeyState(int virtualKey, bool down) { setKeyState_(virtualKey, down ? 1 : 0); }
