// The host stand-in: loads the plug-in library by path and drives it through
// its exports and vtable slots, as the simulator does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/host/demo_folder.h"
#include "tools/host/plugin_library.h"
#include "tools/host/quick_session.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  std::error_code code;
  std::string library = std::filesystem::absolute(argv[argc - 1], code).string();
  std::string folder = (std::filesystem::path(library).parent_path() / "demo-run").string();
  std::string error;
  if (!demo_folder::makeFresh(folder, error) || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot prepare the working folder %s: %s\n", folder.c_str(), error.c_str());
    return 1;
  }
  PluginLibrary plugin;
  if (!plugin.load(library, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), error.c_str());
    return 1;
  }
  return runQuickSession(plugin);
}
