/*
 * Plays a whole weekend against a loaded plug-in: start-up, test day, practice, qualifying and
 * race, then shut-down. Each session runs as a loop of fixed frames that set the tick count, press
 * the scripted keys, send scoring and telemetry, and let the plug-in's answers move the camera.
 * Weekend holds what lasts across sessions, above all the time already played, which drives both
 * the tick count and the wall-clock pacing. A stop request ends the running session early but
 * still goes through the closing calls.
 */
#include "tools/sim_host/weekend.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host_api/host_records.h"
#include "tools/sim_host/demo_files.h"
#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/field.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/sessions.h"
#include "tools/sim_host/transcript.h"

namespace {

constexpr double kFrame = 0.1;          // telemetry and hardware frames, seconds
constexpr int kFramesPerScoring = 5;    // scoring every half second
constexpr double kKeyHold = 0.3;        // how long the operator holds a key
constexpr std::uint32_t kTickBase = 250000;
constexpr int kMostBacklog = 250;       // thousandths of the recording queue --fast lets fill

// Virtual keys of the keys that are not bound in the settings.
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;
constexpr int kKeypadDivide = 111;
constexpr int kKeypadMultiply = 106;
constexpr int kNumpad0 = 96;

// Maps a lower-case letter to its capital's code, which is also its virtual key: 'b' gives 66.
int letterKey(char letter) { return letter - 'a' + 'A'; }

struct KeyPress {
  double time;
  int key;
  const char* what;
};

// playSession tracks each entry by itself, not each key, so two entries for the same key must lie
// further apart than kKeyHold; otherwise the first one's release would lift the key during the
// second.
std::vector<KeyPress> operatorScript(sessions::Kind kind) {
  using demo_files::kActivationKey;
  switch (kind) {
    case sessions::Kind::TestDay:
      return {
          {205.0, letterKey(demo_files::kMonitorToggleKey), "MonitorToggle: the test-day tower with the track record"},
          {230.0, letterKey(demo_files::kMonitorModeKey), "MonitorMode: the live-timing header (TL)"},
          {250.0, letterKey(demo_files::kMonitorModeKey), "MonitorMode: best laps (TB)"},
          {265.0, letterKey(demo_files::kMonitorToggleKey), "MonitorToggle: back to the focus page"},
      };
    case sessions::Kind::Practice:
      return {
          {60.0, letterKey(demo_files::kStatusKey), "GMChange: the status record turns to \"G;\""},
          {90.0, letterKey(kActivationKey), "Activation: the flag file MOD.ini"},
          {150.0, kKeypadMultiply, "keypad *: the focus steps one place down"},
          {250.0, letterKey(demo_files::kBackKey), "Back: camera and focus to the player"},
          {330.0, letterKey(demo_files::kStatusKey), "GMChange: the status record back to \"Y;\""},
      };
    case sessions::Kind::Qualifying:
      return {
          {250.0, letterKey(demo_files::kMonitorToggleKey), "MonitorToggle: the timing tower (TB)"},
          {270.0, kKeyDown, "arrow down: the tower scrolls"},
          {275.0, kKeyDown, "arrow down: the tower scrolls"},
          {280.0, kKeyDown, "arrow down: the tower scrolls"},
          {300.0, kKeyUp, "arrow up: the tower scrolls back"},
          {320.0, letterKey(demo_files::kMonitorModeKey), "MonitorMode: live timing (TL)"},
          {350.0, kKeyDown, "arrow down: the tower scrolls"},
          {400.0, letterKey(demo_files::kMonitorModeKey), "MonitorMode: best laps (TB)"},
          {440.0, letterKey(demo_files::kMonitorToggleKey), "MonitorToggle: back to the focus page"},
      };
    case sessions::Kind::Race:
      return {
          {100.0, letterKey(demo_files::kStandingKey), "Standing: the running order caption"},
          {180.0, letterKey(demo_files::kLastLapKey), "LastLap: the last-lap caption"},
          {260.0, letterKey(demo_files::kFastestKey), "Fastest: the fastest-lap caption"},
          {340.0, letterKey(demo_files::kFastSectKey), "FastSect: the speed-trap caption"},
          {540.0, letterKey(demo_files::kPitKey), "Pit: the pit-stop caption"},
          {600.0, kNumpad0 + 3, "numpad 3: the camera seeks place 3"},
          {640.0, kKeypadDivide, "keypad /: the focus steps one place up"},
          {700.0, letterKey(demo_files::kBackKey), "Back: camera and focus to the player"},
      };
  }
  return {};
}

// Cuts the first name to its initial: "First Last" becomes "F Last". The part kept starts at the
// first space, so a name without one comes back whole.
std::string shortName(const char* name) {
  const char* space = nullptr;
  for (const char* c = name; *c; ++c)
    if (*c == ' ') {
      space = c;
      break;
    }
  return space ? std::string(1, name[0]) + space : std::string(name);
}

// Fractions of a second are dropped, and hours are not padded: 3725.9 gives 1:02:05.
std::string clock(double seconds) {
  int whole = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

class Weekend {
 public:
  Weekend(PluginLibrary& plugin, const WeekendOptions& options) : plugin_(plugin), options_(options) {}

  // Returns 1 when nothing could be started, kWeekendStopped after a stop, and 0 for a full
  // weekend. The two early returns come before startup, so they need no shutdown.
  int run() {
    if (!options_.transcriptPath.empty() && !transcript_.open(options_.transcriptPath)) {
      std::fprintf(options_.progress, "cannot write the transcript %s\n", options_.transcriptPath.c_str());
      return 1;
    }
    if (!plugin_.createObject()) {
      std::fprintf(options_.progress, "the info object created no plug-in object\n");
      return 1;
    }
    say("loaded %s (version %u), object %s", plugin_.pluginName(), plugin_.pluginVersion(), plugin_.infoFullName());
    wallStart_ = std::chrono::steady_clock::now();
    setTick(0.0);
    call("start-up", 0.0, [&] { plugin_.startup(); });
    plugin_.enableHardware();
    if (!plugin_.wantsScoringUpdates() || !plugin_.wantsTelemetryUpdates()) say("the plug-in wants no updates");

    sessions::Session testDay = sessions::makeTestDay();
    playSession(testDay);
    sessions::Session practice = sessions::makePractice();
    if (!stopped()) playSession(practice);
    sessions::Session qualifying = sessions::makeQualifying();
    if (!stopped()) playSession(qualifying);
    // The race is built from the qualifying session for its grid, even when a stop means that it
    // won't be played.
    sessions::Session race = sessions::makeRace(qualifying);
    if (!stopped()) playSession(race);

    // This runs after a stop too. The tick count is released last, once the object that may read
    // it is gone.
    call("shut-down", 0.0, [&] { plugin_.shutdown(); });
    plugin_.destroyObject();
    plugin_.releaseTickCount();
    if (stopped()) {
      say("%s", "stopped before the end of the weekend; the plug-in was shut down");
      status("%s", "stopped");
      return kWeekendStopped;
    }
    reportRecord();
    status("%s", "weekend over");
    return 0;
  }

 private:
  // Brackets a plug-in call so that the transcript credits its text to this session and time.
  // Calls made directly, such as updateHardware, leave no entry of their own.
  template <typename Call>
  void call(const char* session, double time, Call&& body) {
    transcript_.beforeCall();
    body();
    transcript_.afterCall(session, time);
  }

  // Turns session time into milliseconds that run on across the weekend: 12.5 s into the first
  // session gives 250000 + 12500 = 262500.
  void setTick(double sessionTime) {
    plugin_.setTickCount(kTickBase + static_cast<std::uint32_t>((weekendTime_ + sessionTime) * 1000.0));
  }

  void playSession(const sessions::Session& session) {
    if (session.kind == sessions::Kind::Race)
      say("%s: %d cars at %s, %d laps", session.label, field::kCarCount, field::kTrackName, field::kRaceLaps);
    else
      say("%s: %d cars at %s, %.0f minutes", session.label, field::kCarCount, field::kTrackName,
          session.sessionEndTime / 60.0);
    camera_ = field::playerIndex();
    std::vector<KeyPress> script = operatorScript(session.kind);
    std::vector<bool> pressed(script.size(), false), released(script.size(), false);
    bool inRealtime = false;
    int lastLeaderLap = -1;
    double lastReport = -1000.0;

    setTick(0.0);
    call(session.label, 0.0, [&] { plugin_.startSession(); });
    // Rounded up, and the loop includes the last frame, so the session's end is reached: 10.05 s
    // gives 101 frames after frame 0, the last at 10.1 s.
    const int frames = static_cast<int>(std::ceil(session.hostEndTime / kFrame));
    for (int frame = 0; frame <= frames; ++frame) {
      double time = frame * kFrame;
      setTick(time);
      for (std::size_t k = 0; k < script.size(); ++k) {
        if (!pressed[k] && time >= script[k].time) {
          pressed[k] = true;
          plugin_.setKeyState(script[k].key, true);
          say("%s %s  operator: %s", session.label, clock(time).c_str(), script[k].what);
        }
        if (pressed[k] && !released[k] && time >= script[k].time + kKeyHold) {
          released[k] = true;
          plugin_.setKeyState(script[k].key, false);
        }
      }
      // Frames 0, 5, 10 and so on carry scoring. It has to precede the camera step in the same
      // frame, because buildScoring fills vehicles_, from which moveCamera reads the places.
      if (frame % kFramesPerScoring == 0) {
        sessions::buildScoring(session, time, scoring_, vehicles_);
        call(session.label, time, [&] { plugin_.updateScoring(scoring_); });
        if (!inRealtime) {
          call(session.label, time, [&] { plugin_.enterRealtime(); });
          inRealtime = true;
        }
        report(session, time, lastLeaderLap, lastReport);
      }
      sessions::buildTelemetry(session, time, telemetry_);
      call(session.label, time, [&] { plugin_.updateTelemetry(telemetry_); });
      plugin_.updateHardware(static_cast<float>(kFrame));
      answerCameraQueries(session, time);
      pace(time);
      // Checked at the end, so the frame in progress is finished first; the two closing calls
      // below then still run.
      if (stopped()) break;
    }
    call(session.label, session.hostEndTime, [&] { plugin_.exitRealtime(); });
    call(session.label, session.hostEndTime, [&] { plugin_.endSession(); });
    // The extra second keeps the tick count rising into the next session, as the last frame may
    // lie up to a tenth of a second past hostEndTime.
    weekendTime_ += session.hostEndTime + 1.0;
    summary(session);
  }

  // The host asks its camera controls every frame; a pressed control moves
  // the camera as the simulator does: "next" is the car one place ahead.
  void answerCameraQueries(const sessions::Session& session, double time) {
    static const char* const controls[] = {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"};
    for (const char* control : controls) {
      float value = 0.0f;
      if (!plugin_.checkHardwareControl(control, &value) || value < 0.5f) continue;
      moveCamera(control);
      say("%s %s  camera: %s pressed, now on %s", session.label, clock(time).c_str(), control,
          field::cars()[camera_].driver);
    }
  }

  void moveCamera(const std::string& control) {
    if (control == "ViewMyVehicle") {
      camera_ = field::playerIndex();
      return;
    }
    // Places come from the latest scoring, up to four frames old. The field wraps round: next from
    // place 1 goes to the last place, prev from the last goes to place 1.
    int place = vehicles_[camera_].place;
    int target = control == "ViewNextVehicle" ? (place <= 1 ? field::kCarCount : place - 1)
                                              : (place >= field::kCarCount ? 1 : place + 1);
    for (int i = 0; i < field::kCarCount; ++i)
      if (vehicles_[i].place == target) camera_ = i;
  }

  // Offers the line to the status on each scoring update, but to the progress log only when the
  // leader's lap changes or, outside the race, every 60 s. The two references live in playSession,
  // which starts lastReport at -1000 so that the first line is logged at once.
  void report(const sessions::Session& session, double time, int& lastLeaderLap, double& lastReport) {
    const HostVehicleScoring* leader = nullptr;
    for (const auto& car : vehicles_)
      if (car.place == 1) leader = &car;
    if (!leader) return;
    char line[256];
    if (session.kind == sessions::Kind::Race) {
      int lap = std::min<int>(leader->lapsCompleted + 1, field::kRaceLaps);
      if (leader->finishStatus == 1)
        std::snprintf(line, sizeof line, "%s  finished  %s  winner %s  camera %s", session.label, clock(time).c_str(),
                      shortName(leader->driverName).c_str(), shortName(field::cars()[camera_].driver).c_str());
      else
        std::snprintf(line, sizeof line, "%s  lap %d/%d  %s  leader %s  camera %s", session.label, lap,
                      field::kRaceLaps, clock(time).c_str(), shortName(leader->driverName).c_str(),
                      shortName(field::cars()[camera_].driver).c_str());
      if (leader->lapsCompleted != lastLeaderLap) {
        lastLeaderLap = leader->lapsCompleted;
        say("%s", line);
      }
    } else {
      // Time past sessionEndTime shows as zero left rather than negative.
      double left = std::max(0.0, static_cast<double>(session.sessionEndTime) - time);
      std::snprintf(line, sizeof line, "%s  %s left  fastest %s  camera %s", session.label, clock(left).c_str(),
                    shortName(leader->driverName).c_str(), shortName(field::cars()[camera_].driver).c_str());
      if (time - lastReport >= 60.0) {
        lastReport = time;
        say("%s", line);
      }
    }
    status("%s", line);
  }

  void summary(const sessions::Session& session) {
    std::array<int, field::kCarCount> order = sessions::runningOrder(session, session.hostEndTime);
    std::string line = std::string(session.label) + " result:";
    for (int place = 0; place < 3; ++place) {
      const auto& car = session.cars[order[place]];
      char piece[96];
      std::snprintf(piece, sizeof piece, " %d. %s (best %.3f)", place + 1, field::cars()[order[place]].driver,
                    car.bestLapAt(session.hostEndTime));
      line += piece;
    }
    say("%s", line.c_str());
  }

  // Looks up two keys in the record file; 9 and 11 are the lengths of the key texts.
  // "BestTime=81.5" yields "81.5". A value on a last line without a line end runs to the end of
  // the text, as substr clips the oversized count, and a missing key leaves a blank.
  void reportRecord() {
    std::string record = demo_folder::readFile(demo_files::recordFilePath());
    std::string best, holder;
    std::size_t at = record.find("BestTime=");
    if (at != std::string::npos) best = record.substr(at + 9, record.find_first_of("\r\n", at) - at - 9);
    at = record.find("DriverName=");
    if (at != std::string::npos) holder = record.substr(at + 11, record.find_first_of("\r\n", at) - at - 11);
    say("track record file %s: %s by %s", demo_files::recordFilePath().c_str(), best.c_str(), holder.c_str());
  }

  bool stopped() const { return options_.stop && *options_.stop; }

  // Holds the wall clock to the chosen speed. As fast as possible is still
  // no faster than the plug-in's recording writer: a simulator never calls
  // at this pace, and a recording that overran its queue would stop early.
  void pace(double sessionTime) {
    if (options_.speed <= 0.0) {
      while (plugin_.recordingBacklog() >= kMostBacklog) std::this_thread::sleep_for(std::chrono::microseconds(500));
      return;
    }
    // The due time is counted from the start of the weekend, not from the previous frame, so a
    // slow frame is caught up later. At speed 10, 600 s of play fall due 60 s after wallStart_.
    double played = weekendTime_ + sessionTime;
    auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(played / options_.speed));
    std::this_thread::sleep_until(due);
  }

  // The arguments go straight to fprintf, so they must be plain C types: pass c_str(), not a
  // std::string. Ready-made text goes in through "%s", so that a percent sign in it is not read as
  // a format. The flush shows each line at once.
  template <typename... Args>
  void say(const char* format, Args... args) {
    std::fprintf(options_.progress, format, args...);
    std::fputc('\n', options_.progress);
    std::fflush(options_.progress);
  }

  // Does nothing without a status path, and skips text equal to the last one, which saves
  // rewriting the file on scoring updates that change nothing.
  template <typename... Args>
  void status(const char* format, Args... args) {
    if (options_.statusPath.empty()) return;
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    if (line == lastStatus_) return;
    lastStatus_ = line;
    std::string temporary = options_.statusPath + ".new";
    if (demo_folder::writeFile(temporary, lastStatus_ + "\n")) std::rename(temporary.c_str(), options_.statusPath.c_str());
  }

  PluginLibrary& plugin_;
  WeekendOptions options_;
  Transcript transcript_;
  HostScoring scoring_{};
  std::array<HostVehicleScoring, field::kCarCount> vehicles_{};
  HostTelemetry telemetry_{};
  // Index of the car in view, in field::cars() and vehicles_ alike, not its place.
  int camera_ = 0;
  // Seconds used up by the finished sessions, each with its extra second; the current session's
  // time is added on top.
  double weekendTime_ = 0.0;
  std::chrono::steady_clock::time_point wallStart_;
  std::string lastStatus_;
};

}  // namespace

int runWeekend(PluginLibrary& plugin, const WeekendOptions& options) {
  Weekend weekend(plugin, options);
  return weekend.run();
}
