// The league in the overlay server: results written when a session ends and
// none when it is cut short, notices with the control token only, standings
// read afresh, photos from their folder alone, the roster's problems told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "helpers/feed_snapshot.h"
#include "helpers/overlay_support.h"
#include "league/events.h"
#include "overlay/server.h"

namespace {

namespace fs = std::filesystem;
using namespace overlay_support;
using nlohmann::json;

// Runs a real overlay server against a temporary league folder and checks it from outside, through
// HTTP answers, written files, log lines and listener calls. The fixture lays out the folder
// first, a test then calls start(), and race() publishes shared-memory snapshots that the server
// picks up in its own time. Effects that may lag are therefore polled with eventually(). The log
// and the listener's lists are each guarded by a mutex, since the server fills them while the test
// reads them.
constexpr const char* kControlToken = "control-secret";

class Listener : public league::LeagueListener {
 public:
  void onResultsWritten(const league::ResultsWritten& written) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(written.jsonPath);
  }
  void onNotice(const league::Notice& notice) override {
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back(notice.text);
  }
  std::mutex mutex;
  std::vector<std::string> results;
  std::vector<std::string> notices;
};

class LeagueServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running side by side out of each other's
    // folders; the remove_all below clears what an earlier run with the same id may have left.
    folder_ = fs::temp_directory_path() / ("velmora-league-server-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "photos");
    write("roster.csv",
          "simulator_name,full_name,short_name,code,number,country,team,team_colour,photo\n"
          "Otto Brandt,Otto Brandt,O. Brandt,BRA,1,DE,Northwind Racing,#1f6feb,otto.png\n"
          "Lena Marsh,Lena Marsh,L. Marsh,MRS,2,GB,Northwind Racing,#1f6feb,\n"
          "Bad Row,,,,,XYZ,,,\n");
    write("photos/otto.png", "\x89PNG fake");
    // Sits one level above photos/, and its word "notes" is what the photo test searches for in
    // refused answers.
    write("secret.txt", "the league's own notes");
  }
  void TearDown() override {
    // The server goes first: its log callback uses logMutex_ and log_, which are declared after
    // server_ and so would be destroyed before it if it were left to the fixture's destructor.
    server_.reset();
    fs::remove_all(folder_);
  }

  // Creates parent folders on demand, so a test can write into results/ before anything else has
  // made it. The temporary stream closes at the end of the statement, so the file is complete on
  // return.
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((folder_ / relative).parent_path());
    std::ofstream(folder_ / relative, std::ios::binary) << text;
  }

  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, not the
  // calling test, and port_ then stays 0.
  void start() {
    overlay::ServerSettings settings = testSettings();
    settings.options.league = folder_.string();
    settings.options.controlToken = kControlToken;
    settings.leagueListeners = {&listener_};
    settings.leagueLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    port_ = server_->port();
  }

  // Matches part of a line and takes the lock itself, so it can be polled from eventually() but
  // must not be called with logMutex_ held.
  bool logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(logMutex_);
    for (const std::string& line : log_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // A two-car race snapshot; the server is waited for until it shows it.
  void race(std::uint32_t update, float time, float green, float winner, int phase,
            std::array<std::array<int, 3>, 2> cars /* slot, laps, status, in place order */) {
    feed_snapshot::Snapshot snapshot(2);
    // Give each call in a test a new number: the wait at the end looks for it, and a repeated one
    // could be met by the previous snapshot's state.
    snapshot.header().updateCount = update;
    feed_snapshot::setText(snapshot.session().trackName, "Velmora Park");
    snapshot.session().sessionType = 7;
    snapshot.session().sessionTime = time;
    snapshot.session().greenLightTime = green;
    snapshot.session().winnerFinishTime = winner;
    snapshot.session().gamePhase = static_cast<std::uint8_t>(phase);
    snapshot.session().raceLaps = 10;
    const char* names[] = {"Otto Brandt", "Lena Marsh"};
    for (std::uint32_t i = 0; i < 2; ++i) {
      VelmoraFeedCar& car = snapshot.car(i);
      car.slot = static_cast<std::int16_t>(cars[i][0]);
      // The slot picks the name, not the position: slot 0 is Otto, slot 1 is Lena.
      // {{1,0,0},{0,0,0}} therefore puts Lena first.
      feed_snapshot::setText(car.driverName, names[cars[i][0]]);
      car.lapsCompleted = static_cast<std::int16_t>(cars[i][1]);
      car.finishStatus = static_cast<std::uint8_t>(cars[i][2]);
      car.bestLap = 85.0f + static_cast<float>(i);
      // 0 s for the first car and 2.5 s for the second; this is the gap the results file is
      // checked for.
      car.timeBehindLeader = 2.5f * static_cast<float>(i);
    }
    segments_.writeBytes(velmora::wire::kFieldFeedSegment.name, snapshot.bytes());
    // Holds the test until the server shows this snapshot, so that the next call cannot overwrite
    // it unseen.
    ASSERT_TRUE(eventually([&] { return getJson(port_, "/api/state")["field"]["update"] == update; }));
  }

  // With the error_code overload a missing results folder yields an empty list instead of an
  // exception. The order is unspecified, so taking element 0 is meaningful only while there is a
  // single file.
  std::vector<fs::path> resultFiles() {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder_ / "results", ignored))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    return files;
  }

  // The request is put together by hand so that the Authorization header can be left out; path
  // lets the league graphic requests go through the same code.
  HttpResult postNotice(const std::string& body, bool withToken, const std::string& path = "/api/notice") {
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/json\r\n";
    if (withToken) request += std::string("Authorization: Bearer ") + kControlToken + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return rawExchange(port_, request);
  }

  // Declared before server_, so it is destroyed after it.
  Segments segments_;
  fs::path folder_;
  Listener listener_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::uint16_t port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(LeagueServerTest, ARaceThatEndsIsWrittenWithItsNoticesAndOneCutShortIsNot) {
  start();
  // The grid: Lena ahead of Otto; in the race Otto gets by.
  race(1, 2, 0, 0, 4, {{{1, 0, 0}, {0, 0, 0}}});
  race(2, 300, 10, 0, 5, {{{0, 4, 0}, {1, 4, 0}}});
  json cars = getJson(port_, "/api/state")["field"]["cars"];
  EXPECT_EQ(cars[0]["league"]["fullName"], "Otto Brandt");
  EXPECT_EQ(cars[0]["league"]["photo"], "/league/photos/otto.png");
  EXPECT_EQ(cars[0]["league"]["teamColour"], "#1f6feb");
  EXPECT_TRUE(cars[1]["league"]["photo"].is_null());
  // If the race ended now: Otto 25 points, one place gained.
  EXPECT_EQ(cars[0]["result"]["points"], 25);
  // Otto was second in the grid snapshot and is first now: 2 - 1 = 1.
  EXPECT_EQ(cars[0]["result"]["placesGained"], 1);
  json live = getJson(port_, "/api/standings?live=1");
  EXPECT_EQ(live["drivers"][0]["full_name"], "Otto Brandt");
  EXPECT_EQ(live["rounds"][0]["live"], true);

  // Car 1 is a slot, Lena's; the results file gives her name instead.
  ASSERT_EQ(postNotice(R"({"kind": "penalty", "text": "5 s time penalty", "car": 1})", true).status, 200);
  race(3, 860, 10, 850, 5, {{{0, 10, 1}, {1, 9, 0}}});
  EXPECT_TRUE(resultFiles().empty());  // the winner is in, the last car not yet
  race(4, 870, 10, 850, 5, {{{0, 10, 1}, {1, 10, 1}}});
  // The state can show update 4 before the file is on disk, hence the wait.
  ASSERT_TRUE(eventually([&] { return resultFiles().size() == 1; }));
  std::ifstream in(resultFiles()[0]);
  json result = json::parse(in);
  EXPECT_EQ(result["session"]["type"], "race");
  EXPECT_EQ(result["classification"][0]["full_name"], "Otto Brandt");
  EXPECT_EQ(result["classification"][0]["places_gained"], 1);
  // 2.5 is exact in binary floating point, so plain equality holds.
  EXPECT_EQ(result["classification"][1]["gap"], 2.5);
  ASSERT_EQ(result["notices"].size(), 1u);
  EXPECT_EQ(result["notices"][0]["car"], "Lena Marsh");
  EXPECT_EQ(result["notices"][0]["kind"], "penalty");
  EXPECT_TRUE(fs::exists(fs::path(resultFiles()[0]).replace_extension(".csv")));
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(listener_.mutex);
    return listener_.results.size() == 1 && listener_.notices.size() == 1;
  }));
  EXPECT_TRUE(logged("results written: "));
  // Read afresh once the file is there.
  EXPECT_EQ(getJson(port_, "/api/standings")["drivers"][0]["points"], 25);

  // The next race: the host quits mid-race and the feed goes.
  race(5, 2, 0, 0, 4, {{{0, 0, 0}, {1, 0, 0}}});
  race(6, 300, 10, 0, 5, {{{0, 4, 0}, {1, 4, 0}}});
  segments_.remove(velmora::wire::kFieldFeedSegment.name);
  // Waiting for this line gives the count below its meaning: checked earlier, it could be 1 merely
  // because the server had not yet dealt with the lost feed.
  ASSERT_TRUE(eventually([&] { return logged("no results for the race at Velmora Park: it was cut short"); }));
  EXPECT_EQ(resultFiles().size(), 1u);
}

TEST_F(LeagueServerTest, NoticesNeedTheControlTokenAreShownForTheirTimeAndListed) {
  start();
  HttpResult refused = postNotice(R"({"kind": "blue-flag"})", false);
  EXPECT_EQ(refused.status, 401);
  EXPECT_TRUE(getJson(port_, "/api/league")["notices"].empty());

  struct Bad {
    std::string body;
    const char* says;
  };
  // Each body breaks one rule and is paired with a word its answer must contain. In the raw string
  // \n stays a JSON escape, so the body parses and the line break turns up only in the decoded
  // text; 141 characters is one over the limit.
  const std::vector<Bad> bads = {Bad{"[]", "JSON object"}, Bad{R"({"kind": "rumour"})", "kind"},
                         Bad{R"({"kind": "text"})", "needs"}, Bad{R"({"text": "a\nb"})", "control"},
                         Bad{R"({"text": "x", "seconds": 0})", "seconds"}, Bad{R"({"text": "x", "car": 42})", "car"},
                         Bad{"{\"text\": \"" + std::string(141, 'x') + "\"}", "140"}};
  for (const Bad& bad : bads) {
    // Sent with the token, so that a 401 cannot stand in for the 400 under test.
    HttpResult answer = postNotice(bad.body, true);
    EXPECT_EQ(answer.status, 400) << bad.body;
    EXPECT_NE(answer.body.find(bad.says), std::string::npos) << answer.body;
  }

  // No text is given, so the server supplies the wording for this kind. The one second keeps the
  // wait for its removal short, but the state has to be read below before it runs out.
  HttpResult taken = postNotice(R"({"kind": "investigation", "seconds": 1})", true);
  ASSERT_EQ(taken.status, 200) << taken.body;
  EXPECT_EQ(json::parse(taken.body)["notice"]["text"], "Under investigation");
  json onAir = getJson(port_, "/api/state")["league"]["notices"];
  ASSERT_EQ(onAir.size(), 1u);
  EXPECT_EQ(onAir[0]["kind"], "investigation");
  // Off air after its second, and still listed for the console.
  ASSERT_TRUE(eventually([&] { return getJson(port_, "/api/state")["league"]["notices"].empty(); }));
  json listed = getJson(port_, "/api/league")["notices"];
  // One entry also shows that none of the refused notices was kept.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["onAir"], false);
  EXPECT_TRUE(logged("notice (investigation): Under investigation"));

  // A league graphic on air: the same control checks; a car the field does not have is refused.
  EXPECT_EQ(postNotice(R"({"graphic": "drivers"})", false, "/api/league/show").status, 401);
  EXPECT_EQ(postNotice(R"({"graphic": "card", "car": 42})", true, "/api/league/show").status, 400);
  EXPECT_EQ(postNotice(R"({"graphic": "podium"})", true, "/api/league/show").status, 400);
  // Thirty seconds leaves the graphic up through the next check, so the null graphic below is what
  // takes it down, not the clock.
  ASSERT_EQ(postNotice(R"({"graphic": "drivers", "seconds": 30})", true, "/api/league/show").status, 200);
  EXPECT_EQ(getJson(port_, "/api/state")["league"]["show"]["graphic"], "drivers");
  ASSERT_EQ(postNotice(R"({"graphic": null})", true, "/api/league/show").status, 200);
  EXPECT_TRUE(getJson(port_, "/api/state")["league"]["show"].is_null());
}

TEST_F(LeagueServerTest, StandingsPhotosAndRosterProblems) {
  start();
  // The roster's bad row, by line and column, in the log and for the index page.
  EXPECT_TRUE(logged("league: roster.csv line 4, column 6: country"));
  json info = getJson(port_, "/api/league");
  ASSERT_EQ(info["problems"].size(), 1u);
  EXPECT_EQ(info["problems"][0]["line"], 4);
  EXPECT_EQ(info["problems"][0]["column"], 6);
  // The row with the bad country still counts as a driver.
  EXPECT_EQ(info["roster"]["drivers"], 3);

  HttpResult photo = httpGet(port_, "/league/photos/otto.png");
  EXPECT_EQ(photo.status, 200);
  EXPECT_EQ(photo.header("content-type"), "image/png");
  EXPECT_EQ(photo.body, "\x89PNG fake");
  // Climbs out with plain dots, an encoded slash, encoded dots and a backslash, plus an empty and
  // an unknown name; all get the same 404.
  for (const char* escape : {"/league/photos/../secret.txt", "/league/photos/..%2Fsecret.txt", "/league/photos/%2e%2e/secret.txt",
                             "/league/photos/", "/league/photos/missing.png", "/league/photos/..\\secret.txt"}) {
    HttpResult answer = httpGet(port_, escape);
    EXPECT_EQ(answer.status, 404) << escape;
    EXPECT_EQ(answer.body.find("notes"), std::string::npos) << escape;
  }

  // No results yet, so the table is empty although the roster has drivers.
  EXPECT_TRUE(getJson(port_, "/api/standings")["drivers"].empty());
  // Written while the server runs, with no restart before the next request.
  write("results/2027-01-04_170000_velmora-park_race.json",
        R"({"session": {"type": "race", "track": "Velmora Park", "date": "2027-01-04T17:00:00+01:00"},
            "classification": [{"place": 1, "simulator_name": "Lena Marsh", "status": "finished"},
                               {"place": 2, "simulator_name": "otto brandt", "status": "finished"}]})");
  json standings = getJson(port_, "/api/standings");
  ASSERT_EQ(standings["drivers"].size(), 2u);
  EXPECT_EQ(standings["drivers"][0]["full_name"], "Lena Marsh");
  EXPECT_EQ(standings["drivers"][1]["full_name"], "Otto Brandt");  // the roster's name, matched case-blind
  // Both drivers are in the same team: 25 for the win and 18 for second make 43.
  EXPECT_EQ(standings["teams"][0]["points"], 43);
  HttpResult csv = httpGet(port_, "/api/standings?format=csv");
  EXPECT_EQ(csv.header("content-type"), "text/csv; charset=utf-8");
  EXPECT_NE(csv.body.find("driver,1,Lena Marsh,Northwind Racing,25,1,1,25"), std::string::npos) << csv.body;
  EXPECT_EQ(httpGet(port_, "/api/standings?format=xml").status, 400);
}

}  // namespace
