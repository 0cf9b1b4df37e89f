// velmora-results: a league's results and standings outside the broadcast.
//   from-recording FILE --league DIR   plays a session recording through the plug-in, as
//                                      velmora-host --replay does, and writes the results the
//                                      overlay server would have written live
//   standings --league DIR [--format csv|json|html]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "league/league_folder.h"
#include "league/session_results.h"
#include "league/standings.h"
#include "page_parser/field_feed.h"
#include "platform/segment_reader.h"
#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/replay.h"
#include "wire/channels.h"

namespace {

namespace fs = std::filesystem;

// Exit status for a command line that is refused, and for a run in which no plug-in library can be
// found.
constexpr int kUsage = 2;

void usage(std::FILE* out) {
  std::fputs(
      "usage: velmora-results from-recording FILE --league DIR [--plugin LIBRARY]\n"
      "       velmora-results standings --league DIR [--format csv|json|html]\n"
      "  from-recording   play the session recording FILE through the plug-in (as velmora-host --replay does)\n"
      "                   and write each session's results into DIR/results/, as the overlay server does live\n"
      "  standings        fold every race result in DIR/results/ with DIR/points.json into the driver and\n"
      "                   team standings, printed as json (the default), csv or html\n"
      "  --league DIR     the league's folder (roster.csv, points.json, photos/, results/; docs/league.md)\n"
      "  --plugin LIBRARY the plug-in to play the recording through (default: libvelmora.so beside this\n"
      "                   program or one folder up)\n"
      "An argument it cannot take: a line that names it and why, exit 2.\n",
      out);
}

// An empty string means the argument was not given; only the format has a default. The paths are
// kept as typed until fromRecording() makes its own copies absolute.
struct Arguments {
  std::string command;
  std::string recording;
  std::string league;
  std::string plugin;
  std::string format = "json";
};

// Works in two passes: the loop sorts the arguments and stops at the first it cannot take, then
// the checks below judge the combination. `error` must be empty on entry, because the final answer
// is whether it still is.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error) {
  if (argc < 2) {
    error = "no command: from-recording or standings";
    return false;
  }
  args.command = argv[1];
  if (args.command != "from-recording" && args.command != "standings") {
    error = args.command + ": no such command (from-recording, standings)";
    return false;
  }
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // see it again. It is taken even when it begins with a dash: "--league --plugin" names a
    // folder called "--plugin".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = argument + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (argument == "--league") {
      if (!value(args.league)) return false;
    } else if (argument == "--plugin") {
      if (!value(args.plugin)) return false;
    } else if (argument == "--format") {
      if (!value(args.format)) return false;
      // Checked here so that standings() can treat whatever is neither csv nor html as json.
      if (args.format != "json" && args.format != "csv" && args.format != "html") {
        error = "--format " + args.format + ": the format is json, csv or html";
        return false;
      }
    } else if (!argument.empty() && argument[0] == '-') {
      error = argument + ": no such option";
      return false;
    } else if (args.command == "from-recording" && args.recording.empty()) {
      // The first bare argument of from-recording is the recording; a second one, or a bare
      // argument after standings, falls through to the refusal below.
      args.recording = argument;
    } else {
      error = argument + ": one recording is played at a time";
      return false;
    }
  }
  // These checks wait until the whole line is read, so options may come in any order. The first
  // one that fails gives the message. Passing `code` makes a path that cannot be examined count as
  // not found instead of throwing.
  std::error_code code;
  if (args.league.empty()) {
    error = "--league DIR names the league's folder";
  } else if (!fs::is_directory(args.league, code)) {
    error = "--league " + args.league + ": no such folder";
  } else if (args.command == "from-recording" && args.recording.empty()) {
    error = "from-recording needs the recording FILE";
  } else if (args.command == "from-recording" && !fs::is_regular_file(args.recording, code)) {
    error = args.recording + ": no such recording file";
  } else if (args.command != "from-recording" && (!args.plugin.empty() || !args.recording.empty())) {
    error = "--plugin goes with from-recording only";
  }
  return error.empty();
}

// Searches from the program's own location, not the current folder: /a/build/tools/velmora-results
// tries /a/build/tools/libvelmora.so, then /a/build/libvelmora.so. Answers an empty string when
// neither is a regular file or the link cannot be read.
std::string defaultPlugin() {
  std::error_code code;
  fs::path self = fs::read_symlink("/proc/self/exe", code);
  if (code) return std::string();
  for (const fs::path& candidate : {self.parent_path() / "libvelmora.so", self.parent_path().parent_path() / "libvelmora.so"})
    if (fs::is_regular_file(candidate, code)) return candidate.string();
  return std::string();
}

// "linux;64;Velmora TV;2027-01-04 17:42:33": the local time the recording began.
std::optional<league::WallClock::time_point> recordingStart(const std::string& begin) {
  // The date is what follows the last semicolon, so the number of fields before it does not
  // matter.
  std::size_t at = begin.rfind(';');
  if (at == std::string::npos) return std::nullopt;
  std::tm parts{};
  if (std::sscanf(begin.c_str() + at + 1, "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // A negative value lets mktime work out whether daylight saving time applied on that date; 0
  // would declare that it did not and could shift the result by an hour.
  parts.tm_isdst = -1;
  std::time_t t = std::mktime(&parts);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return league::WallClock::from_time_t(t);
}

// Problems go to stderr, so stdout carries the standings alone and can be piped or saved. They do
// not change the exit status.
int standings(const Arguments& args) {
  league::LeagueFolder league(args.league);
  league.load();
  for (const league::FileProblem& problem : league.problems())
    std::fprintf(stderr, "velmora-results: %s\n", league::describeProblem(problem).c_str());
  // A list separate from league.problems(): it takes what comes up while the standings are being
  // computed.
  std::vector<league::FileProblem> problems;
  league::Standings standings = league.standings(&problems);
  for (const league::FileProblem& problem : problems)
    std::fprintf(stderr, "velmora-results: %s\n", league::describeProblem(problem).c_str());
  if (args.format == "csv") {
    std::fputs(league::standingsToCsv(standings).c_str(), stdout);
  } else if (args.format == "html") {
    std::fputs(league::standingsToHtml(standings, "Championship standings").c_str(), stdout);
  } else {
    std::fputs((league::standingsToJson(standings).dump(2) + "\n").c_str(), stdout);
  }
  // Text may still be waiting in the stdio buffer, so it is flushed here, where a failed write can
  // still become exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Reads the field feed the replayed plug-in writes, in this process's own segments.
class FeedReader {
 public:
  // Answers a snapshot only when it was opened, copied whole and decoded; otherwise nothing, and
  // the next call simply tries again. The segment is opened on demand, and again once it has been
  // replaced under the same name.
  std::optional<page_parser::FieldFeed> read() {
    const std::string name = velmora::wire::systemName(velmora::wire::kFieldFeedSegment.name);
    const std::uint32_t size = velmora::wire::kFieldFeedSegment.size;
    if (!reader_.isOpen() || reader_.replaced(name)) {
      // Opened in a local first, so a refused open leaves the members as they were.
      platform::SegmentReader fresh;
      if (fresh.open(name, size) != platform::SegmentRefusal::kNone) return std::nullopt;
      reader_ = std::move(fresh);
      // Both buffers are empty until the first successful open and must have the segment's size
      // before the copy below, which is given copy_.size() as its length.
      copy_.assign(size, 0);
      scratch_.assign(size, 0);
    }
    page_parser::FeedCopy copy = page_parser::readFieldFeed([this](unsigned char* out) { return reader_.read(out); },
                                                            copy_.size(), copy_.data(), scratch_.data());
    if (copy != page_parser::FeedCopy::kWhole) return std::nullopt;
    page_parser::FieldFeed feed;
    std::string_view bytes(reinterpret_cast<const char*>(copy_.data()), copy_.size());
    if (page_parser::decodeFieldFeed(bytes, feed) != page_parser::FeedDecode::kOk) return std::nullopt;
    return feed;
  }

 private:
  platform::SegmentReader reader_;
  std::vector<unsigned char> copy_, scratch_;
};

// Takes its arguments by value because it rewrites the paths. The replay drives everything: after
// each scoring step the callback reads the feed, hands it to the session tracker and writes the
// sessions that ended. The replay's status is returned, except that a failed write turns success
// into 1.
int fromRecording(Arguments args) {
  std::error_code code;
  // Made absolute before the chdir below, after which a relative path would be looked up in the
  // working folder.
  args.recording = fs::absolute(args.recording, code).string();
  args.league = fs::absolute(args.league, code).string();
  if (args.plugin.empty()) args.plugin = defaultPlugin();
  if (args.plugin.empty() || !fs::is_regular_file(args.plugin, code)) {
    std::fprintf(stderr, "velmora-results: no plug-in library found; give --plugin LIBRARY (build it first: make build)\n");
    return kUsage;
  }
  args.plugin = fs::absolute(args.plugin, code).string();

  league::LeagueFolder league(args.league);
  league.load();
  for (const league::FileProblem& problem : league.problems())
    std::fprintf(stderr, "velmora-results: %s\n", league::describeProblem(problem).c_str());

  // Segments of this run's own, so that a plug-in running beside it is not disturbed.
  std::string prefix = "velmora-results-" + std::to_string(::getpid()) + "-";
  ::setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
  // The recorded files are laid out in a folder made for this run and removed after it.
  fs::path folder = fs::temp_directory_path(code) / ("velmora-results-" + std::to_string(::getpid()));
  std::string error;
  // The order matters: makeFresh() empties the folder, so a recording lying inside it has to be
  // ruled out first.
  if (demo_folder::isInside(args.recording, folder.string()) || !demo_folder::makeFresh(folder.string(), error)) {
    std::fprintf(stderr, "velmora-results: cannot make the working folder %s: %s\n", folder.c_str(), error.c_str());
    return 1;
  }
  fs::path before = fs::current_path(code);
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "velmora-results: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  ReplayOptions replay;
  replay.recordingPath = args.recording;
  // Zero means no pacing: the recording is played as fast as possible.
  replay.speed = 0.0;
  replay.progress = stderr;
  // Done before plugin-stdout.txt is created, so that the fresh folder holds only the recorded
  // files at this point. It also fills in the duration the replay is given.
  int laid = layOutRecording(args.recording, error, stderr, &replay.durationMicros);
  int result = laid;
  int written = 0, failed = 0;
  if (laid == kReplayOk) {
    // The plug-in's own lines go to a file; this program's keep the console.
    int console = dup(STDOUT_FILENO);
    // The descriptor was duplicated first because freopen closes the original standard output;
    // `out` is then the way to the console.
    std::FILE* out = console >= 0 ? fdopen(console, "w") : nullptr;
    if (!out || !std::freopen("plugin-stdout.txt", "w", stdout)) {
      std::fprintf(stderr, "velmora-results: cannot redirect the plug-in's standard output\n");
      return 1;
    }
    auto say = [out](const std::string& line) {
      std::fprintf(out, "%s\n", line.c_str());
      std::fflush(out);
    };
    league::SessionResults sessions(&league, say);
    // The two counts feed the closing line and the exit status; one failed write does not stop the
    // replay.
    auto write = [&](const league::SessionResult& ended) {
      std::string path, why;
      if (league.writeResults(ended, &path, &why)) {
        say("results written: " + path);
        ++written;
      } else {
        say("the results could not be written: " + why);
        ++failed;
      }
    };
    FeedReader feed;
    // The last update count handled. It starts at 0, so a feed whose count is still 0 is passed
    // over.
    std::uint32_t lastUpdate = 0;
    // Used only if the recording's opening text holds no readable date; session times then count
    // from this run.
    league::WallClock::time_point start = league::WallClock::now();
    replay.onBegin = [&](const std::string& text) {
      if (auto at = recordingStart(text)) start = *at;
    };
    replay.afterScoring = [&](std::uint64_t micros) {
      std::optional<page_parser::FieldFeed> snapshot = feed.read();
      // A scoring step that left the feed unchanged is skipped, so no snapshot is handed on twice
      // in a row.
      if (!snapshot || snapshot->updateCount == lastUpdate) return;
      lastUpdate = snapshot->updateCount;
      // Places the step on the recorded day's clock, not today's: a start of 17:42:33 and
      // 90,000,000 microseconds give 17:44:03.
      auto at = start + std::chrono::duration_cast<league::WallClock::duration>(std::chrono::microseconds(micros));
      for (const league::SessionResult& ended : sessions.update(*snapshot, at)) write(ended);
    };
    // Declared after everything the callbacks capture, so it is destroyed before them.
    PluginLibrary plugin;
    if (!plugin.load(args.plugin, error)) {
      std::fprintf(stderr, "velmora-results: cannot load %s: %s\n", args.plugin.c_str(), error.c_str());
      result = 1;
    } else {
      result = runReplay(plugin, replay);
      // A recording that stops mid-session leaves that session cut short.
      if (auto last = sessions.feedGone()) write(*last);
    }
    // Printed even when the plug-in failed to load or the replay failed, with the count reached by
    // then.
    say(std::to_string(written) + " session result" + (written == 1 ? "" : "s") + " written into " +
        league.resultsFolder());
    // Also closes the duplicated descriptor, so `say` must not be called after this.
    std::fclose(out);
  } else {
    std::fprintf(stderr, "velmora-results: %s: %s\n", args.recording.c_str(), error.c_str());
  }
  if (chdir(before.c_str()) != 0) {
    // The folder is removed by its absolute path all the same.
  }
  // A failed clean-up is ignored and leaves the exit status alone.
  fs::remove_all(folder, code);
  // A replay that failed keeps its own status, which says more than the 1 for an unwritten result.
  if (failed > 0 && result == kReplayOk) result = 1;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before parsing, which would refuse --help as an unknown command. It is recognised only
  // as the first argument.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "velmora-results: %s\n(velmora-results --help lists the commands)\n", error.c_str());
    return kUsage;
  }
  // parseArguments() lets just two commands through, so whatever is not standings is
  // from-recording.
  return args.command == "standings" ? standings(args) : fromRecording(args);
}
