// The host stand-in: loads the plug-in library by path and drives it through
// its exports and vtable slots, as the simulator does, over the demo race
// weekend (or, with --quick, over one short session).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/sim_host/demo_files.h"
#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/quick_session.h"
#include "tools/sim_host/replay.h"
#include "tools/sim_host/weekend.h"

namespace {

constexpr int kUsageError = 2;
const char* const kRecordingsFolder = "Plugins/Velmora/Recordings";

volatile std::sig_atomic_t gStopRequested = 0;

void requestStop(int) { gStopRequested = 1; }

void usage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s [options] LIBRARY\n"
               "       %s --replay FILE [--speed N | --fast] [--folder DIR] [--transcript F] [--verify] LIBRARY\n"
               "  --speed N        play N times faster than real time (default 60; 1 is real time)\n"
               "  --fast           play as fast as possible\n"
               "  --folder DIR     the host's working folder, made fresh (default: demo-run beside LIBRARY)\n"
               "  --transcript F   write every distinct text of each channel to F\n"
               "  --status F       keep the current progress line in F (for the viewer)\n"
               "  --quick          one short session instead of the weekend\n"
               "  --record         the demo settings switch the plug-in's session recording on (Record=1)\n"
               "  --keep-recordings DIR\n"
               "                   at the end, move the run's recordings to DIR (default without --folder:\n"
               "                   demo-recordings beside LIBRARY, which no run makes fresh)\n"
               "  --replay FILE    play a session recording through the plug-in in a fresh folder\n"
               "                   (default: replay-run beside LIBRARY; --speed 1, the recorded pace)\n"
               "  --verify         with --replay: every channel write must be the recorded one\n"
               "                   (exit 1 at the first difference)\n"
               "  --check          check the options and the library, then exit (0) without playing\n"
               "  --help           this text\n"
               "Ctrl-C ends the weekend early: the plug-in is shut down as the simulator would (exit 130).\n"
               "An argument it cannot take: a line that names it and why, exit 2.\n",
               program, program);
}

struct Arguments {
  WeekendOptions weekend;
  ReplayOptions replay;
  std::string folder;
  std::string keepRecordings;
  std::string library;
  bool quick = false;
  bool record = false;
  std::string speedGiven;  // the pace as given (--speed N or --fast), empty when not
  bool check = false;
  bool help = false;
};

// A --speed value: a number above 0 and nothing after it.
bool parseSpeed(const char* text, double& speed) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0.0) return false;
  speed = value;
  return true;
}

const char* const kLibraryHint = "give the libvelmora.so a build makes, e.g. build/default/libvelmora.so";

// A shared library of this system begins with the ELF magic; anything else
// (a recording, a settings file, the DLL) is refused before a folder is touched.
bool looksLikeALibrary(const std::string& path) {
  char magic[4] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return true;  // the loader says why
  std::size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  return got == sizeof magic && std::memcmp(magic, "\x7f" "ELF", sizeof magic) == 0;
}

// Reads the command line; on an argument it cannot take answers false with
// a line that names the argument and says why.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  const char* const valued[] = {"--speed", "--replay", "--folder", "--transcript", "--status", "--keep-recordings"};
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    bool takesValue = false;
    for (const char* name : valued) takesValue = takesValue || argument == name;
    if (takesValue && i + 1 >= argc) {
      error = argument + " needs a value";
      return false;
    }
    bool pace = argument == "--speed" || argument == "--fast";
    std::string given = argument == "--speed" ? argument + " " + argv[i + 1] : argument;
    if (pace && !args.speedGiven.empty() && args.speedGiven != given) {
      error = args.speedGiven + " and " + given + " both set the pace: give one";
      return false;
    }
    if (argument == "--help" || argument == "-h") {
      args.help = true;
    } else if (argument == "--check") {
      args.check = true;
    } else if (argument == "--speed") {
      const char* value = argv[++i];
      if (!parseSpeed(value, args.weekend.speed)) {
        error = std::string("--speed ") + value + ": the speed is a number above 0 (1 is real time, 60 the default)";
        return false;
      }
      args.speedGiven = given;
    } else if (argument == "--fast") {
      args.weekend.speed = 0.0;
      args.speedGiven = given;
    } else if (argument == "--record") {
      args.record = true;
    } else if (argument == "--replay") {
      args.replay.recordingPath = argv[++i];
    } else if (argument == "--verify") {
      args.replay.verify = true;
    } else if (argument == "--folder") {
      args.folder = argv[++i];
    } else if (argument == "--transcript") {
      args.weekend.transcriptPath = argv[++i];
    } else if (argument == "--status") {
      args.weekend.statusPath = argv[++i];
    } else if (argument == "--keep-recordings") {
      args.keepRecordings = argv[++i];
    } else if (argument == "--quick") {
      args.quick = true;
    } else if (!argument.empty() && argument[0] == '-') {
      error = argument + ": no such option";
      return false;
    } else if (argument.empty()) {
      error = "an empty argument: the library is a path";
      return false;
    } else if (!args.library.empty()) {
      error = argument + ": a second library (the first is " + args.library + "); give one";
      return false;
    } else {
      args.library = argument;
    }
  }
  if (args.help) return true;
  bool replaying = !args.replay.recordingPath.empty();
  if (args.library.empty()) {
    error = "no plug-in library given (the last argument, e.g. build/default/libvelmora.so)";
  } else if (args.replay.verify && !replaying) {
    error = "--verify checks a replay: give --replay FILE too";
  } else if (replaying && args.quick) {
    error = "--quick plays its own session: it cannot go with --replay";
  } else if (replaying && args.record) {
    error = "--record records the demo weekend: it cannot go with --replay";
  } else if (!args.keepRecordings.empty() && (replaying || args.quick)) {
    error = "--keep-recordings keeps the demo weekend's recordings: it cannot go with --replay or --quick";
  } else {
    std::error_code code;
    // (A recording that cannot be read is the replay's to refuse, with its own exit status.)
    if (!std::filesystem::is_regular_file(args.library, code))
      error = args.library + ": no such library file (build it first: make build)";
    else if (!looksLikeALibrary(args.library))
      error = args.library + ": not a plug-in library (" + kLibraryHint + ")";
  }
  return error.empty();
}

// What the plug-in's recording left in its log (and, when that log could not
// be written, in the plug-in's own log of this run, or else its trace), so an
// early stop is seen where the run ends.
void reportRecording(std::FILE* progress) {
  std::string log = demo_folder::readFile("Plugins/Velmora/Recordings/Recording.log");
  std::string pluginLog = demo_folder::readFile("Plugins/Velmora/Velmora.log");
  std::size_t thisRun = pluginLog.rfind("Velmora TV started");
  pluginLog.erase(0, thisRun == std::string::npos ? 0 : thisRun);
  std::string trace = demo_folder::readFile("ExampleInternalsScoringOutput.txt");
  // The lines of `text`; of the other logs only what Recording.log could not take.
  auto say = [progress](const std::string& text, bool recordingLog) {
    bool said = false;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!recordingLog) {
        std::size_t from = line.find("recording: ");
        if (from == std::string::npos || line.find("cannot be written") == std::string::npos) continue;
        line = line.substr(from + 11);
      }
      bool early = line.find("stopped early") != std::string::npos || line.find("cannot") != std::string::npos ||
                   line.find("no memory") != std::string::npos;
      std::fprintf(progress, "%s%s\n", early ? "RECORDING STOPPED EARLY: " : "recording: ", line.c_str());
      said = true;
    }
    return said;
  };
  bool said = say(log, true);
  said = say(pluginLog, false) || say(trace, false) || said;
  if (!said) std::fprintf(progress, "recording: the plug-in left no line in Plugins/Velmora/Recordings/Recording.log\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write come back short, which the recorder
  // reports, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  Arguments args;
  std::string error;
  if (argc == 1) {
    usage(stderr, argv[0]);
    return kUsageError;
  }
  if (!parseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "velmora-host: %s\n(velmora-host --help lists the options)\n", error.c_str());
    return kUsageError;
  }
  if (args.help) {
    usage(stdout, argv[0]);
    return 0;
  }
  if (args.check) return 0;
  // Ctrl-C (or a TERM) ends the weekend early, with the plug-in shut down:
  // its segments and its recording are closed as on the simulator's exit.
  // Taken from here on, so that one that comes while the folder is made
  // still ends the weekend as it begins.
  if (args.replay.recordingPath.empty() && !args.quick) {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  WeekendOptions& options = args.weekend;
  ReplayOptions& replay = args.replay;
  std::string& folder = args.folder;
  std::string& library = args.library;
  bool replaying = !replay.recordingPath.empty();

  // Paths given on the command line stay valid after the move into the working folder.
  std::error_code code;
  library = std::filesystem::absolute(library, code).string();
  bool defaultFolder = folder.empty();
  if (defaultFolder)
    folder = (std::filesystem::path(library).parent_path() / (replaying ? "replay-run" : "demo-run")).string();
  if (args.keepRecordings.empty() && defaultFolder && args.record)
    args.keepRecordings = (std::filesystem::path(library).parent_path() / "demo-recordings").string();
  if (!args.keepRecordings.empty()) args.keepRecordings = std::filesystem::absolute(args.keepRecordings, code).string();
  if (replaying) replay.recordingPath = std::filesystem::absolute(replay.recordingPath, code).string();
  folder = std::filesystem::absolute(folder, code).string();
  if (!options.transcriptPath.empty())
    options.transcriptPath = std::filesystem::absolute(options.transcriptPath, code).string();
  if (!options.statusPath.empty()) options.statusPath = std::filesystem::absolute(options.statusPath, code).string();

  // The folder is emptied: never one that holds the recording to play.
  if (replaying && demo_folder::isInside(replay.recordingPath, folder)) {
    std::fprintf(stderr, "replay: the folder %s holds the recording %s and would be emptied; give another --folder\n",
                 folder.c_str(), replay.recordingPath.c_str());
    return kUsageError;
  }
  // A default working folder is the host's own by its name and place: one
  // an older build left without the mark is taken over when it holds only
  // what a run leaves, its recordings kept first. A --folder needs the mark.
  bool takeOver = defaultFolder && demo_folder::holdsOnlyARunsFiles(folder);
  if (takeOver) {
    std::string keepIn = (std::filesystem::path(library).parent_path() / "demo-recordings").string();
    std::vector<std::string> errors;
    std::vector<std::string> kept =
        demo_folder::keepRecordings((std::filesystem::path(folder) / kRecordingsFolder).string(), keepIn, errors);
    std::printf("taking over the working folder %s, left by an older build\n", folder.c_str());
    for (const std::string& path : kept) std::printf("recording kept: %s\n", path.c_str());
    if (!errors.empty()) {
      for (const std::string& line : errors) std::fprintf(stderr, "%s\n", line.c_str());
      std::fprintf(stderr, "refusing the working folder %s: its recordings could not all be kept\n", folder.c_str());
      return kUsageError;
    }
    std::fflush(stdout);
  }
  if (!demo_folder::makeFresh(folder, error, takeOver)) {
    std::fprintf(stderr, "refusing the working folder %s: %s\n", folder.c_str(), error.c_str());
    return kUsageError;
  }
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "cannot enter the working folder %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  if (replaying) {
    // Before anything else is in the fresh folder: the recorded files alone.
    int laid = layOutRecording(replay.recordingPath, error, stderr, &replay.durationMicros);
    if (laid != kReplayOk) {
      std::fprintf(stderr, "replay: %s: %s\n", replay.recordingPath.c_str(), error.c_str());
      return laid;
    }
  }
  std::string failed;
  if (!args.quick && !replaying && !demo_files::writeAll(failed, args.record)) {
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
    std::fprintf(progress, "cannot load %s: %s\n(%s)\n", library.c_str(), error.c_str(), kLibraryHint);
    return 1;
  }
  if (replaying) {
    replay.speed = !args.speedGiven.empty() ? options.speed : 1.0;
    replay.transcriptPath = options.transcriptPath;
    replay.progress = progress;
    int result = runReplay(plugin, replay);
    std::fflush(progress);
    return result;
  }
  if (args.quick) {
    // The short session prints its channel dumps to the console too.
    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    return runQuickSession(plugin);
  }
  options.stop = &gStopRequested;
  int result = runWeekend(plugin, options);
  if (args.record) reportRecording(progress);
  if (!args.keepRecordings.empty()) {
    std::vector<std::string> errors;
    std::vector<std::string> kept =
        demo_folder::keepRecordings((std::filesystem::path(folder) / kRecordingsFolder).string(), args.keepRecordings, errors);
    for (const std::string& path : kept) std::fprintf(progress, "recording kept: %s\n", path.c_str());
    for (const std::string& line : errors) std::fprintf(progress, "%s\n", line.c_str());
    if (!errors.empty() && result == 0) result = 1;
  }
  std::fflush(progress);
  return result;
}
