// A host that dies without its shut-down, as a crashing or killed simulator
// does: it loads the plug-in, starts it, lets it write its channels and take
// its commands, and returns from main. What the library leaves open is closed
// by its static destructors at exit, which must not touch another file's
// statics that are gone already. Exits 0 when all of that went clean (under
// AddressSanitizer, a use after free makes it fail).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_api/host_records.h"
#include "host_api/plugin_interface.h"

namespace {

template <typename Result, typename... Args>
Result callSlot(void* object, int slot, Args... args) {
  void** vtable = *static_cast<void***>(object);
  using Function = Result (*)(void*, Args...);
  return reinterpret_cast<Function>(vtable[slot])(object, args...);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY WORKING-FOLDER\n", argv[0]);
    return 2;
  }
  mkdir(argv[2], 0700);  // the plug-in's files land here, not beside the tests
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using GetInfo = void* (*)(unsigned);
  GetInfo getInfo = reinterpret_cast<GetInfo>(dlsym(library, "GetPluginObjectInfo"));
  void* info = getInfo ? getInfo(0) : nullptr;
  void* object = info ? callSlot<void*>(info, info_slot::kCreate) : nullptr;
  if (!object) {
    std::fprintf(stderr, "no plug-in object\n");
    return 2;
  }
  callSlot<void>(object, object_slot::kStartup);
  callSlot<void>(object, object_slot::kStartSession);
  callSlot<void>(object, object_slot::kEnterRealtime);
  HostTelemetry telemetry{};
  for (int update = 0; update < 3; ++update) {
    callSlot<void>(object, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&telemetry));
  }
  // No shut-down, no destroy, no dlclose: the process just ends.
  return 0;
}
