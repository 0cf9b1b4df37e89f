// The league over the demo weekend through the real plug-in: the results the
// overlay server writes live equal, field by field, those velmora-results
// makes from the weekend's recording; a weekend the host quits mid-race leaves
// no race result, live or from its recording, and both say so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "helpers/overlay_support.h"
#include "overlay/server.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_support;
using nlohmann::json;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts a program with its output into `log`; its process id.
pid_t launch(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(log.c_str(), "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(120);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  return child;
}

// Waits for the child, at most `limit`; its exit status, -1 when it had to be killed.
int finish(pid_t child, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LeagueWeekendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmora-league-weekend-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* folder : {"live", "replayed"}) {
      fs::create_directories(root_ / folder);
      fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "tools/sim_host/demo-league/roster.csv", root_ / folder / "roster.csv");
    }
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(root_);
  }

  void startServer() {
    overlay::ServerSettings settings = testSettings();
    settings.readers = overlay::ChannelReaders();
    settings.options.league = (root_ / "live").string();
    settings.leagueLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_ += line + "\n";
    };
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
  }
  std::string serverLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  // The demo weekend recorded, with this test's segments (the prefix the Segments set);
  // `speed` "0": as fast as the machine goes.
  pid_t startHost(const std::string& speed) {
    std::vector<std::string> arguments = {"--record", "--folder", (root_ / "run").string(), "--keep-recordings",
                                          (root_ / "recordings").string()};
    if (speed == "0") {
      arguments.push_back("--fast");
    } else {
      arguments.insert(arguments.end(), {"--speed", speed});
    }
    arguments.push_back(VELMORA_PLUGIN_PATH);
    return launch(VELMORA_HOST_PATH, arguments, root_ / "host.log");
  }

  std::vector<fs::path> recordings() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(root_ / "recordings"))
      if (entry.path().extension() == ".vrec") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }

  // velmora-results over one recording into the "replayed" league; its output.
  std::string fromRecording(const fs::path& recording) {
    pid_t results = launch(VELMORA_RESULTS_PATH,
                           {"from-recording", recording.string(), "--league", (root_ / "replayed").string(), "--plugin",
                            VELMORA_PLUGIN_PATH},
                           root_ / "results.log");
    EXPECT_EQ(finish(results, 120s), 0) << readFile(root_ / "results.log");
    return readFile(root_ / "results.log");
  }
  std::string fromRecording() {
    std::vector<fs::path> found = recordings();
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::string() : fromRecording(found[0]);
  }

  // Each results file by its session type.
  std::map<std::string, json> results(const char* folder) {
    std::map<std::string, json> byType;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root_ / folder / "results", ignored)) {
      if (entry.path().extension() != ".json") continue;
      json document = json::parse(readFile(entry.path()));
      std::string type = document["session"]["type"];
      EXPECT_EQ(byType.count(type), 0u) << "two results of " << type;
      byType[type] = document;
    }
    return byType;
  }

  Segments segments_;
  fs::path root_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::mutex logMutex_;
  std::string log_;
};

TEST_F(LeagueWeekendTest, LiveResultsEqualThoseFromTheRecordingFieldByField) {
  startServer();
  // A third of the demo's pace: every state a result depends on (the grid
  // before the lights, every car in after the flag) holds for many polls,
  // even of a sanitizer's build on a busy machine.
  pid_t host = startHost("20");
  ASSERT_EQ(finish(host, 400s), 0) << readFile(root_ / "host.log");
  ASSERT_TRUE(eventually([&] { return results("live").size() == 4; }, 10000ms)) << serverLog();
  server_.reset();
  std::string replayLog = fromRecording();

  std::map<std::string, json> live = results("live"), replayed = results("replayed");
  ASSERT_EQ(live.size(), 4u) << serverLog();
  ASSERT_EQ(replayed.size(), 4u) << replayLog;
  for (auto& [type, document] : live) {
    SCOPED_TRACE(type);
    json& other = replayed[type];
    // When the session began: the server saw it on a poll, the recording timed it to the second.
    auto seconds = [](const json& d) {
      std::tm parts{};
      std::string text = d["session"]["date"];
      strptime(text.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
      parts.tm_isdst = -1;
      return static_cast<double>(std::mktime(&parts));
    };
    EXPECT_NEAR(seconds(document), seconds(other), 2.0);
    document["session"].erase("date");
    other["session"].erase("date");
    EXPECT_EQ(document["session"], other["session"]);
    ASSERT_EQ(document["classification"].size(), other["classification"].size());
    ASSERT_EQ(document["classification"].size(), 20u);
    for (std::size_t i = 0; i < document["classification"].size(); ++i) {
      for (auto& [key, value] : document["classification"][i].items())
        EXPECT_EQ(value, other["classification"][i][key]) << "car " << i << " field " << key;
    }
    EXPECT_EQ(document["notices"], other["notices"]);
  }
  // The demo's race as its roster has it: the winner, and the car that retired not classified.
  json race = live["race"];
  EXPECT_EQ(race["classification"][0]["full_name"], "Otto Brandt");
  EXPECT_EQ(race["classification"][0]["points"], 25);
  EXPECT_EQ(race["classification"][19]["status"], "not classified");
}

TEST_F(LeagueWeekendTest, AWeekendTheHostQuitsMidRaceLeavesNoRaceResultAndSaysSo) {
  startServer();
  pid_t host = startHost("120");
  // Into the race, a few laps run: then the host quits as on Ctrl-C, shutting the plug-in down.
  bool racing = eventually(
      [&] {
        json field = getJson(server_->port(), "/api/state")["field"];
        return field.is_object() && field["session"]["type"] == 7 && field["cars"][0]["laps"].is_number() &&
               field["cars"][0]["laps"] >= 2;
      },
      120000ms);
  kill(host, SIGINT);
  EXPECT_EQ(finish(host, 60s), 130) << readFile(root_ / "host.log");
  ASSERT_TRUE(racing) << readFile(root_ / "host.log");
  ASSERT_TRUE(eventually([&] { return serverLog().find("no results for the race at Velmora Park") != std::string::npos; },
                         5000ms))
      << serverLog();
  EXPECT_NE(serverLog().find("it was cut short (the plug-in stopped before its end)"), std::string::npos);
  EXPECT_EQ(results("live").count("race"), 0u);
  EXPECT_EQ(results("live").count("qualifying"), 1u);

  std::string replayLog = fromRecording();
  EXPECT_NE(replayLog.find("no results for the race at Velmora Park: it was cut short"), std::string::npos) << replayLog;
  EXPECT_EQ(results("replayed").count("race"), 0u);
  EXPECT_EQ(results("replayed").count("qualifying"), 1u);
}

TEST_F(LeagueWeekendTest, TwoWeekendsGiveTwoRacesAndTheWinnerOfBothTwiceTheWinnersPoints) {
  for (int weekend = 0; weekend < 2; ++weekend) {
    pid_t host = startHost("0");
    ASSERT_EQ(finish(host, 120s), 0) << readFile(root_ / "host.log");
  }
  std::vector<fs::path> found = recordings();
  ASSERT_EQ(found.size(), 2u);
  for (const fs::path& recording : found) fromRecording(recording);
  std::vector<std::string> races;
  for (const auto& entry : fs::directory_iterator(root_ / "replayed" / "results"))
    if (entry.path().extension() == ".json" && entry.path().stem().string().find("_race") != std::string::npos)
      races.push_back(entry.path().filename().string());
  ASSERT_EQ(races.size(), 2u);

  pid_t standings = launch(VELMORA_RESULTS_PATH, {"standings", "--league", (root_ / "replayed").string()},
                           root_ / "standings.json");
  ASSERT_EQ(finish(standings, 60s), 0) << readFile(root_ / "standings.json");
  json table = json::parse(readFile(root_ / "standings.json"));
  json race = json::parse(readFile(root_ / "replayed" / "results" / races[0]));
  int winnerPoints = race["classification"][0]["points"];
  ASSERT_EQ(table["rounds"].size(), 2u);
  EXPECT_EQ(table["drivers"][0]["full_name"], race["classification"][0]["full_name"]);
  EXPECT_EQ(table["drivers"][0]["points"], 2 * winnerPoints);
  EXPECT_EQ(table["drivers"][0]["wins"], 2);
  EXPECT_EQ(table["teams"][0]["team"], "Northwind Racing");
}

}  // namespace
