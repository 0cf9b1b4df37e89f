// The director's takes through the overlay server: a take, a clear, "clear
// all" and a release change `scene` in /api/state at once for every client,
// a timed take ends by itself, bad bodies get a clear answer, and only a
// console with the control token directs the picture.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "helpers/overlay_support.h"
#include "helpers/page_texts.h"
#include "overlay/server.h"

namespace {

using namespace overlay_support;
using nlohmann::json;

// Runs a real overlay server on test segments and drives it over HTTP as a console would. A test
// calls start() first, writes timing pages into segments_, waits until the scene has taken them
// up, and then posts commands and reads the result back through state() and spot(). The command
// log is collected in log_, under a mutex because the server calls the sink from its side while
// the test reads.
class SceneServerTest : public ::testing::Test {
 protected:
  // Empty tokens, the default, mean the server asks for none. Must run before any request, because
  // it sets the port the other helpers use.
  void start(const std::string& token = "", const std::string& controlToken = "") {
    overlay::ServerSettings settings = testSettings();
    settings.readers = overlay::ChannelReaders();  // the page parser: the scene reads real pages
    settings.options.token = token;
    settings.options.controlToken = controlToken;
    settings.commands.rateBurst = 100;  // a console's bursts, not a flood
    settings.commandLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    port_ = server_->port();
    // Kept so that state() can add it to its address; the control token is not stored, and tests
    // pass it as a header themselves.
    token_ = token;
  }

  // Writes the request by hand so that a test decides exactly which headers are sent, including
  // none. Content-Length counts the body's bytes, and "Connection: close" lets the server end the
  // exchange after one answer.
  HttpResult post(const std::string& body, std::vector<std::pair<std::string, std::string>> headers) {
    std::string request = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/json\r\n";
    for (const auto& header : headers) request += header.first + ": " + header.second + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return rawExchange(port_, request);
  }
  // Sends the Origin a page served by this server would have, which is what lets a command through
  // when no control token is set.
  HttpResult postFromPage(const std::string& body) {
    return post(body, {{"Origin", "http://127.0.0.1:" + std::to_string(port_)}});
  }
  json state() { return getJson(port_, token_.empty() ? "/api/state" : "/api/state?token=" + token_); }
  // Fetches the state anew on each call, so two calls may see different states. A missing member
  // reads as null and does not throw, so this can be polled before the scene is filled.
  json spot(const char* name) { return state()["scene"]["spots"][name]; }

  // Returns a copy, so the test can look through it while the server goes on logging.
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  Segments segments_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// Runs a chain of commands through the HTTP interface and, after each, compares the answer with
// the state read straight afterwards.
TEST_F(SceneServerTest, TakeClearAndReleaseRoundTripThroughTheServer) {
  start();
  segments_.write(kScoreName, page_texts::kRaceLapChart);
  segments_.write(kTelemetryName, page_texts::kTelemetry);
  // The scene must have chosen its own graphics first; the later releases are checked against
  // exactly these.
  ASSERT_TRUE(eventually([&] { return spot("tower")["graphic"] == "tower"; }));
  EXPECT_EQ(state()["scene"]["name"], "race.green");
  EXPECT_EQ(spot("lower")["graphic"], "battle");

  // owners lists the spots to check after the step, with null for a spot left empty.
  struct Step {
    const char* body;
    std::vector<std::pair<const char*, json>> owners;  // spot, graphic after the step
    const char* by;                                    // of the first spot named
  };
  // The order matters, as each step builds on the ones before: the third still expects the lower
  // third taken in the first. A cleared spot stays empty with "director" as its owner, until a
  // release gives it back to the scene.
  const Step steps[] = {
      {R"({"command": "take", "graphic": "lowerthird"})", {{"lower", "lowerthird"}, {"tower", "tower"}}, "director"},
      {R"({"command": "take", "graphic": "record", "spot": "side"})", {{"side", "record"}}, "director"},
      {R"({"command": "clear", "spot": "tower"})", {{"tower", nullptr}, {"lower", "lowerthird"}}, "director"},
      {R"({"command": "release", "spot": "tower"})", {{"tower", "tower"}}, "scene"},
      {R"({"command": "clear", "graphic": "record"})", {{"side", nullptr}}, "director"},
      {R"({"command": "clear-all"})",
       {{"tower", nullptr}, {"topbar", nullptr}, {"lower", nullptr}, {"corner", nullptr}}, "director"},
      {R"({"command": "release"})", {{"tower", "tower"}, {"lower", "battle"}, {"corner", "telemetry"}}, "scene"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    // Read before the command, so the check below shows that the command itself moved the sequence
    // on.
    std::uint64_t before = state()["sequence"];
    HttpResult answer = postFromPage(step.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    json body = json::parse(answer.body);
    // The answer and the state every graphic reads say the same, at once.
    json now = state();
    EXPECT_GT(now["sequence"].get<std::uint64_t>(), before);
    for (const auto& [name, graphic] : step.owners) {
      EXPECT_EQ(body["scene"]["spots"][name]["graphic"], graphic) << name;
      EXPECT_EQ(now["scene"]["spots"][name]["graphic"], graphic) << name;
    }
    // Only the first spot named is checked for its owner, so a step puts the spot it is about
    // first.
    EXPECT_EQ(now["scene"]["spots"][step.owners.front().first]["by"], step.by);
  }

  // Each leaves a line in the server's window and in the console's list.
  std::vector<std::string> lines = log();
  // Ends the test here if nothing was logged, as front() on an empty vector is undefined
  // behaviour.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "take: lowerthird in lower (from 127.0.0.1)");
  json last = getJson(port_, "/api/command/last");
  EXPECT_EQ(last["last"]["command"], "release");
  EXPECT_EQ(last["last"]["sequence"], nullptr);
  EXPECT_EQ(last["last"]["taken"], true);
  // The list runs from the newest: after seven steps, index 0 is the release and index 6 the first
  // take.
  EXPECT_EQ(last["recent"][6]["detail"], "lowerthird in lower");

  // A take for a while ends by itself, the server telling every client.
  ASSERT_EQ(postFromPage(R"({"command": "take", "graphic": "record", "seconds": 1})").status, 200);
  EXPECT_EQ(spot("side")["graphic"], "record");
  // A timed take carries the moment it ends.
  EXPECT_TRUE(spot("side")["until"].is_number());
  // The take lasts one second; five are allowed for a slow machine. No command is sent meanwhile,
  // so the change of owner is the server's doing.
  EXPECT_TRUE(eventually([&] { return spot("side")["by"] == "scene"; }, 5000ms));
  // What follows depends on the scene, so only the end of the record graphic is checked.
  EXPECT_NE(spot("side")["graphic"], "record");
}

// Sends one bad body after another to the same server, and looks at the picture only at the end: a
// single command that took effect would show there.
TEST_F(SceneServerTest, WhatCannotBeDoneIsRefusedWithAReasonAndChangesNothing) {
  start();
  segments_.write(kScoreName, page_texts::kRaceLapChart);
  ASSERT_TRUE(eventually([&] { return spot("tower")["graphic"] == "tower"; }));
  const std::pair<const char*, const char*> cases[] = {
      {R"({"command": "take"})", "\"take\" needs \"graphic\""},
      {R"({"command": "take", "graphic": "nothing"})", "unknown graphic \"nothing\""},
      {R"({"command": "take", "graphic": 3})", "are names"},
      {R"({"command": "take", "graphic": "tower", "spot": "corner"})", "tower does not live in corner"},
      {R"({"command": "take", "graphic": "tower", "seconds": 0})", "\"seconds\" is a whole number from 1"},
      {R"({"command": "take", "graphic": "tower", "seconds": 1.5})", "\"seconds\" is a whole number from 1"},
      {R"({"command": "clear"})", "either \"graphic\" or \"spot\""},
      {R"({"command": "clear", "graphic": "tower", "spot": "tower"})", "either \"graphic\" or \"spot\""},
      {R"({"command": "clear", "spot": "middle"})", "unknown spot \"middle\""},
      {R"({"command": "clear-all", "spot": "tower"})", "takes no"},
      {R"({"command": "release", "spot": "tower", "seconds": 5})", "takes no \"seconds\""},
      {R"({"command": "release", "graphic": "tower", "spot": "tower"})", "\"release\" takes"},
  };
  // The expected text is a part of the message, so its wording may grow around it. Each body is
  // valid JSON; what is refused is its content.
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    HttpResult answer = postFromPage(body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(json::parse(answer.body)["error"].get<std::string>().find(error), std::string::npos) << answer.body;
  }
  // Several of the bodies name the tower, so both its graphic and its owner must be as the scene
  // set them.
  EXPECT_EQ(spot("tower")["graphic"], "tower");
  EXPECT_EQ(spot("tower")["by"], "scene");
  // The list of known commands names the scene's too.
  json unknown = json::parse(postFromPage(R"({"command": "cut"})").body);
  EXPECT_NE(std::find(unknown["commands"].begin(), unknown["commands"].end(), "clear-all"), unknown["commands"].end());
}

// Gives the server two different tokens and shows what each opens: the graphics token reads, the
// control token commands.
TEST_F(SceneServerTest, OnlyTheControlTokenDirectsThePicture) {
  start("graphics-secret", "control-secret");
  segments_.write(kScoreName, page_texts::kRaceLapChart);
  ASSERT_TRUE(eventually([&] { return spot("tower")["graphic"] == "tower"; }));
  // Clears everything, so a request let through by mistake would empty the tower spot checked
  // below.
  const std::string take = R"({"command": "clear-all"})";
  EXPECT_EQ(post(take, {}).status, 401);
  EXPECT_EQ(post(take, {{"Authorization", "Bearer graphics-secret"}}).status, 401);
  // The right token does not help a page from another origin; the answer is then 403, not the 401
  // for a missing or wrong token.
  EXPECT_EQ(post(take, {{"Authorization", "Bearer control-secret"}, {"Origin", "http://evil.example"}}).status, 403);
  EXPECT_EQ(spot("tower")["graphic"], "tower");
  // Accepted without any Origin header: with a control token set, the token is enough for a tool
  // that is not a page.
  EXPECT_EQ(post(take, {{"Authorization", "Bearer control-secret"}}).status, 200);
  EXPECT_TRUE(spot("tower")["graphic"].is_null());
  // The catalogue is read as the state is: with the graphics token.
  EXPECT_EQ(httpGet(port_, "/api/scene").status, 401);
  json catalogue = getJson(port_, "/api/scene?token=graphics-secret");
  EXPECT_EQ(catalogue["spots"].size(), 6u);
  EXPECT_FALSE(catalogue["graphics"].empty());
}

// Sends the same body three times, so the Origin header alone decides between 403 and 200. No
// timing page is written: the take is accepted even with no data to show.
TEST_F(SceneServerTest, WithoutAControlTokenOnlyThisPcsOwnPagesDirect) {
  start();
  const std::string take = R"({"command": "take", "graphic": "tower"})";
  // No Origin: not this server's page (a tool adds the header, see the console's docs).
  EXPECT_EQ(post(take, {}).status, 403);
  EXPECT_EQ(post(take, {{"Origin", "http://evil.example"}}).status, 403);
  EXPECT_EQ(postFromPage(take).status, 200);
}

}  // namespace
