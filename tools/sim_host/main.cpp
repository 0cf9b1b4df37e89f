// The host stand-in: loads the plug-in library by path and drives it through
// its exports and vtable slots, as the simulator does, over the demo race
// weekend (or, with --quick, over one short session).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/sim_host/demo_files.h"
#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/quick_session.h"
#include "tools/sim_host/replay.h"
#include "tools/sim_host/weekend.h"

namespace {

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [options] LIBRARY\n"
               "       %s --replay FILE [--speed N | --fast] [--folder DIR] [--transcript F] [--verify] LIBRARY\n"
               "  --speed N        play N times faster than real time (default 60; 1 is real time)\n"
               "  --fast           play as fast as possible\n"
               "  --folder DIR     the host's working folder, made fresh (default: demo-run beside LIBRARY)\n"
               "  --transcript F   write every distinct text of each channel to F\n"
               "  --status F       keep the current progress line in F (for the viewer)\n"
               "  --quick          one short session instead of the weekend\n"
               "  --record         the demo settings switch the plug-in's session recording on (Record=1)\n"
               "  --replay FILE    play a session recording through the plug-in in a fresh folder\n"
               "                   (default: replay-run beside LIBRARY; --speed 1, the recorded pace)\n"
               "  --verify         with --replay: every channel write must be the recorded one\n"
               "                   (exit 1 at the first difference)\n",
               program, program);
}

}  // namespace

int main(int argc, char** argv) {
  WeekendOptions options;
  std::string folder;
  std::string library;
  bool quick = false;
  bool record = false;
  bool speedGiven = false;
  ReplayOptions replay;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--speed" && hasValue) {
      options.speed = std::atof(argv[++i]);
      speedGiven = true;
      if (options.speed <= 0.0) {
        usage(argv[0]);
        return 2;
      }
    } else if (argument == "--fast") {
      options.speed = 0.0;
      speedGiven = true;
    } else if (argument == "--record") {
      record = true;
    } else if (argument == "--replay" && hasValue) {
      replay.recordingPath = argv[++i];
    } else if (argument == "--verify") {
      replay.verify = true;
    } else if (argument == "--folder" && hasValue) {
      folder = argv[++i];
    } else if (argument == "--transcript" && hasValue) {
      options.transcriptPath = argv[++i];
    } else if (argument == "--status" && hasValue) {
      options.statusPath = argv[++i];
    } else if (argument == "--quick") {
      quick = true;
    } else if (!argument.empty() && argument[0] != '-' && library.empty()) {
      library = argument;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  bool replaying = !replay.recordingPath.empty();
  if (library.empty() || (replay.verify && !replaying) || (replaying && (quick || record))) {
    usage(argv[0]);
    return 2;
  }

  // Paths given on the command line stay valid after the move into the working folder.
  std::error_code code;
  library = std::filesystem::absolute(library, code).string();
  if (folder.empty())
    folder = (std::filesystem::path(library).parent_path() / (replaying ? "replay-run" : "demo-run")).string();
  if (replaying) replay.recordingPath = std::filesystem::absolute(replay.recordingPath, code).string();
  folder = std::filesystem::absolute(folder, code).string();
  if (!options.transcriptPath.empty())
    options.transcriptPath = std::filesystem::absolute(options.transcriptPath, code).string();
  if (!options.statusPath.empty()) options.statusPath = std::filesystem::absolute(options.statusPath, code).string();

  std::string error;
  if (!demo_folder::makeFresh(folder, error) || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot prepare the working folder %s: %s\n", folder.c_str(), error.c_str());
    return 1;
  }
  if (replaying) {
    // Before anything else is in the fresh folder: the recorded files alone.
    int laid = layOutRecording(replay.recordingPath, error, stderr);
    if (laid != kReplayOk) {
      std::fprintf(stderr, "replay: %s: %s\n", replay.recordingPath.c_str(), error.c_str());
      return laid;
    }
  }
  std::string failed;
  if (!quick && !replaying && !demo_files::writeAll(failed, record)) {
    std::fprintf(stderr, "cannot write %s in %s\n", failed.c_str(), folder.c_str());
    return 1;
  }

  // The plug-in prints a line per file it reads to standard output; that goes
  // to a file in the working folder, and the host's own lines keep the console.
  int console = dup(STDOUT_FILENO);
  std::FILE* progress = console >= 0 ? fdopen(console, "w") : nullptr;
  if (!progress || !std::freopen("plugin-stdout.txt", "w", stdout)) {
    std::fprintf(stderr, "cannot redirect the plug-in's standard output\n");
    return 1;
  }
  options.progress = progress;

  PluginLibrary plugin;
  if (!plugin.load(library, error)) {
    std::fprintf(progress, "cannot load %s: %s\n", library.c_str(), error.c_str());
    return 1;
  }
  if (replaying) {
    replay.speed = speedGiven ? options.speed : 1.0;
    replay.transcriptPath = options.transcriptPath;
    replay.progress = progress;
    int result = runReplay(plugin, replay);
    std::fflush(progress);
    return result;
  }
  if (quick) {
    // The short session prints its channel dumps to the console too.
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    return runQuickSession(plugin);
  }
  int result = runWeekend(plugin, options);
  std::fflush(progress);
  return result;
}
