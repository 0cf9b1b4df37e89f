// The scenes of the broadcast package: which scene a state document is in,
// who owns each spot by default, the cards that are up for a while after
// their news, and the director's takes, clears and releases over them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "scene/director.h"

namespace {

using nlohmann::json;
using scene::SceneDirector;
using scene::SceneTime;
using scene::Spot;
using namespace std::chrono_literals;

// A race's field as /api/state serves it: `count` cars, the car in slot 6 in focus.
json raceField(int phase = 5, int count = 4) {
  json cars = json::array();
  for (int i = 0; i < count; ++i) {
    cars.push_back({{"place", i + 1}, {"slot", i}, {"driver", "Driver " + std::to_string(i)},
                    {"shortName", "D " + std::to_string(i)}, {"status", "running"}, {"focus", i == 2}});
  }
  return {{"session",
           {{"typeName", "race"}, {"type", 7}, {"phase", phase}, {"track", "Velmora Park"}, {"timeMs", 500000},
            {"raceLaps", 10}, {"lapLengthM", 4350.0}, {"yellowSectors", {false, false, false}},
            {"greenLightMs", phase >= 5 ? json(10000) : json(nullptr)}, {"winnerFinishMs", nullptr}}},
          {"onAir", {{"focusSlot", 2}}},
          {"cars", cars}};
}

json practiceField(int phase = 5) {
  json field = raceField(phase);
  field["session"]["typeName"] = "practice1";
  field["session"]["type"] = 1;
  field["session"]["endTimeMs"] = 1800000;
  return field;
}

// The race page as the parser gives it, with what the scene looks at.
json racePage() {
  return {{"kind", "race"},
          {"focus", {{"driver", "D 2"}, {"place", 3}}},
          {"lights", {{"red", 5}, {"frame", 6}, {"out", true}}},
          {"fastestLap", nullptr},
          {"pit", {{"phase", 0}}},
          {"lapComparison", nullptr},
          {"winner", nullptr},
          {"caption", nullptr},
          {"lapChart", {{"rows", {{{"row", 1}, {"code", "D0"}}}}}}};
}

json document(json field, json score, bool telemetry = true) {
  return {{"field", std::move(field)},
          {"score", std::move(score)},
          {"telemetry", telemetry ? json{{"kind", "telemetry"}} : json(nullptr)},
          {"header", {{"started", true}, {"record", {{"holder", "Ines Calder"}, {"lapMs", 84900}}}}}};
}

class SceneTest : public ::testing::Test {
 protected:
  SceneTime at(std::chrono::milliseconds since) { return SceneTime{start_ + since, 1'700'000'000'000 + since.count()}; }
  std::string owner(Spot spot) const {
    const scene::SpotOwner& o = director_.owner(spot);
    return o.graphic ? o.graphic->name : "";
  }
  std::map<std::string, std::string> owners() const {
    std::map<std::string, std::string> out;
    for (Spot spot : scene::kSpots) out[scene::spotName(spot)] = owner(spot);
    return out;
  }

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  SceneDirector director_;
};

TEST_F(SceneTest, EachSessionAndPhaseHasItsScene) {
  json race = racePage();
  json caption = racePage();
  caption["caption"] = {{"kind", "standings"}, {"rows", {{{"position", 1}}}}};
  json qualifyingTimes = racePage();
  qualifyingTimes["caption"] = {{"kind", "qualifying"}, {"rows", {{{"position", 1}}}}};
  json lit = racePage();
  lit["lights"] = {{"red", 5}, {"frame", 3}, {"out", false}};
  json winner = racePage();
  winner["winner"] = {{"driver", "D 0"}};
  json finished = raceField(5);
  finished["session"]["winnerFinishMs"] = 879500;
  json allIn = finished;
  for (json& car : allIn["cars"]) car["status"] = "finished";
  json over = allIn;
  over["session"]["phase"] = 8;
  json yellow = raceField(5);
  yellow["session"]["yellowSectors"] = {false, true, false};
  json focusPage = {{"kind", "focus"}, {"driver", "D 2"}, {"flag", "K"}};
  json towerPage = {{"kind", "tower"}, {"rows", {{{"place", 1}}}}};

  struct Case {
    const char* what;
    json state;
    const char* scene;
    std::map<std::string, std::string> owners;  // tower, topbar, lower, side, centre, corner
  };
  const Case cases[] = {
      {"on the grid", document(raceField(0), race), "race.grid",
       {{"tower", ""}, {"topbar", "clock"}, {"lower", ""}, {"side", "grid"}, {"centre", "grid"}, {"corner", "telemetry"}}},
      // The grid's qualifying times cover the side column and the lower third.
      {"qualifying times on the grid", document(raceField(0), qualifyingTimes), "race.grid",
       {{"tower", ""}, {"topbar", "clock"}, {"lower", "captions"}, {"side", "captions"}, {"centre", "captions"},
        {"corner", "captions"}}},
      {"the lights coming on", document(raceField(4), lit), "race.countdown",
       {{"tower", ""}, {"topbar", "lights"}, {"lower", ""}, {"side", "grid"}, {"centre", "grid"}, {"corner", "telemetry"}}},
      {"green", document(raceField(5), race), "race.green",
       {{"tower", "tower"}, {"topbar", "progress"}, {"lower", "battle"}, {"side", ""}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"a caption", document(raceField(5), caption), "race.green",
       {{"tower", "tower"}, {"topbar", "progress"}, {"lower", "captions"}, {"side", "captions"}, {"centre", "captions"},
        {"corner", "captions"}}},
      // Once the race is under way the grid's qualifying times are over.
      {"qualifying times after the start", document(raceField(5), qualifyingTimes), "race.green",
       {{"tower", "tower"}, {"topbar", "progress"}, {"lower", "battle"}, {"side", ""}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"a yellow", document(yellow, race), "race.yellow",
       {{"tower", "tower"}, {"topbar", "flag"}, {"lower", "battle"}, {"side", ""}, {"centre", ""}, {"corner", "telemetry"}}},
      {"the winner in", document(finished, winner), "race.finish",
       {{"tower", "tower"}, {"topbar", "flag"}, {"lower", "winner"}, {"side", ""}, {"centre", ""}, {"corner", "telemetry"}}},
      {"every car in", document(allIn, winner), "race.classification",
       {{"tower", ""}, {"topbar", "flag"}, {"lower", "classification"}, {"side", ""}, {"centre", "classification"},
        {"corner", ""}}},
      {"the race over", document(over, winner), "race.afterSession",
       {{"tower", ""}, {"topbar", "flag"}, {"lower", "classification"}, {"side", ""}, {"centre", "classification"},
        {"corner", ""}}},
      // Practice: the focus card and its list, the record; no lower third, no race graphics.
      {"practice on the focus page", document(practiceField(5), focusPage), "timed.green",
       {{"tower", "focus"}, {"topbar", "clock"}, {"lower", "focus"}, {"side", "record"}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"practice on the tower", document(practiceField(5), towerPage), "timed.green",
       {{"tower", "timing"}, {"topbar", "clock"}, {"lower", ""}, {"side", "record"}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"practice over", document(practiceField(8), towerPage), "timed.afterSession",
       {{"tower", "timing"}, {"topbar", "flag"}, {"lower", ""}, {"side", ""}, {"centre", ""}, {"corner", ""}}},
      // Without the feed the pages say what they can.
      {"pages alone: a race", document(nullptr, race), "race.green",
       {{"tower", "tower"}, {"topbar", "clock"}, {"lower", "battle"}, {"side", ""}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"pages alone: the focus page", document(nullptr, focusPage), "timed.green",
       {{"tower", "focus"}, {"topbar", "clock"}, {"lower", "focus"}, {"side", "record"}, {"centre", ""},
        {"corner", "telemetry"}}},
      {"nothing yet", document(nullptr, {{"kind", "blank"}}, false), "none",
       {{"tower", ""}, {"topbar", ""}, {"lower", ""}, {"side", ""}, {"centre", ""}, {"corner", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneDirector director;
    director.update(c.state, at(0ms));
    EXPECT_EQ(scene::sceneName(director.key()), c.scene);
    std::map<std::string, std::string> got;
    for (Spot spot : scene::kSpots) {
      const scene::SpotOwner& o = director.owner(spot);
      got[scene::spotName(spot)] = o.graphic ? o.graphic->name : "";
      EXPECT_EQ(o.showing, o.graphic != nullptr) << scene::spotName(spot);
    }
    EXPECT_EQ(got, c.owners);
  }
}

TEST_F(SceneTest, CardsAreUpForAWhileAfterTheirNewsAndTheServerIsToldWhen) {
  json state = document(raceField(5), racePage());
  director_.update(state, at(0ms));
  // The first focus car is the one the battle box names already.
  EXPECT_EQ(owner(Spot::kLower), "battle");
  EXPECT_FALSE(director_.nextChange());

  // Another car in focus: the lower third for eight seconds.
  state["field"]["onAir"]["focusSlot"] = 1;
  state["field"]["cars"][2]["focus"] = false;
  state["field"]["cars"][1]["focus"] = true;
  EXPECT_TRUE(director_.update(state, at(1000ms)));
  EXPECT_EQ(owner(Spot::kLower), "lowerthird");
  std::int64_t since = director_.owner(Spot::kLower).sinceMs;
  ASSERT_TRUE(director_.nextChange());
  EXPECT_EQ(*director_.nextChange(), start_ + 9000ms);
  // The same document again changes nothing, nor does its time.
  EXPECT_FALSE(director_.update(state, at(2000ms)));
  EXPECT_EQ(director_.owner(Spot::kLower).sinceMs, since);
  EXPECT_FALSE(director_.tick(at(8999ms)));
  EXPECT_TRUE(director_.tick(at(9000ms)));
  EXPECT_EQ(owner(Spot::kLower), "battle");
  EXPECT_FALSE(director_.nextChange());

  // A new fastest lap takes the side column from the comparison, for a while.
  state["score"]["lapComparison"] = {{"back", {{"lapsMs", {1, 2, 3}}}}, {"differencesMs", {1, 2, 3}}};
  director_.update(state, at(10000ms));
  EXPECT_EQ(owner(Spot::kSide), "comparison");
  state["score"]["fastestLap"] = {{"driver", "D 0"}, {"timeMs", 85724}};
  director_.update(state, at(11000ms));
  EXPECT_EQ(owner(Spot::kSide), "fastest");
  state["score"]["pit"]["phase"] = 2;
  director_.update(state, at(12000ms));
  EXPECT_EQ(owner(Spot::kSide), "pit");  // the focus car's stop comes first
  state["score"]["pit"]["phase"] = 0;
  director_.update(state, at(13000ms));
  EXPECT_EQ(owner(Spot::kSide), "fastest");
  director_.tick(at(19000ms));
  EXPECT_EQ(owner(Spot::kSide), "comparison");

  // The lights stay a moment after they go out, once seen lit.
  json countdown = document(raceField(4), racePage());
  countdown["score"]["lights"] = {{"red", 5}, {"frame", 5}, {"out", false}};
  director_.update(countdown, at(20000ms));
  EXPECT_EQ(owner(Spot::kTopbar), "lights");
  json green = document(raceField(5), racePage());
  director_.update(green, at(21000ms));
  EXPECT_EQ(owner(Spot::kTopbar), "lights");
  director_.tick(at(24000ms));
  EXPECT_EQ(owner(Spot::kTopbar), "progress");
}

TEST_F(SceneTest, TheDirectorTakesClearsAndReleasesSpots) {
  json state = document(raceField(5), racePage());
  director_.update(state, at(0ms));

  // A take beats the scene, until released.
  scene::SceneAnswer answer = director_.take("lowerthird", "", std::nullopt, at(1000ms));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.done, "lowerthird in lower");
  EXPECT_EQ(owner(Spot::kLower), "lowerthird");
  EXPECT_TRUE(director_.owner(Spot::kLower).byDirector);
  EXPECT_TRUE(director_.owner(Spot::kLower).showing);
  director_.update(state, at(60000ms));  // no eight seconds for a take
  EXPECT_EQ(owner(Spot::kLower), "lowerthird");
  ASSERT_TRUE(director_.releaseSpot("lower", at(61000ms)).ok);
  EXPECT_EQ(owner(Spot::kLower), "battle");
  EXPECT_FALSE(director_.owner(Spot::kLower).byDirector);

  // A graphic taken with nothing to show owns its spot and shows nothing.
  ASSERT_TRUE(director_.take("winner", "", std::nullopt, at(62000ms)).ok);
  EXPECT_EQ(owner(Spot::kLower), "winner");
  EXPECT_FALSE(director_.owner(Spot::kLower).showing);

  // A timed take ends by itself, and the server is told when.
  ASSERT_TRUE(director_.take("record", "side", 5s, at(63000ms)).ok);
  EXPECT_EQ(owner(Spot::kSide), "record");
  EXPECT_EQ(director_.owner(Spot::kSide).untilMs, at(68000ms).epochMs);
  ASSERT_TRUE(director_.nextChange());
  EXPECT_EQ(*director_.nextChange(), start_ + 68000ms);
  EXPECT_TRUE(director_.tick(at(68000ms)));
  EXPECT_EQ(owner(Spot::kSide), "");

  // A caption taken holds what it covers; a card taken into the side column
  // afterwards takes the caption off.
  ASSERT_TRUE(director_.take("captions", "", std::nullopt, at(70000ms)).ok);
  EXPECT_EQ(owner(Spot::kSide), "captions");
  EXPECT_EQ(director_.owner(Spot::kSide).cover, Spot::kCentre);
  EXPECT_EQ(owner(Spot::kLower), "captions");  // the winner's take gave way
  ASSERT_TRUE(director_.take("fastest", "", std::nullopt, at(71000ms)).ok);
  EXPECT_EQ(owner(Spot::kSide), "fastest");
  EXPECT_EQ(owner(Spot::kCentre), "");
  EXPECT_EQ(owner(Spot::kLower), "battle");

  // Clearing a graphic clears the spots it holds, on air by the scene too.
  ASSERT_TRUE(director_.clearGraphic("tower", at(72000ms)).ok);
  EXPECT_EQ(owner(Spot::kTower), "");
  EXPECT_TRUE(director_.owner(Spot::kTower).byDirector);
  EXPECT_EQ(director_.clearGraphic("winner", at(72000ms)).done, "winner was not on air");
  ASSERT_TRUE(director_.clearAll(at(73000ms)).ok);
  for (Spot spot : scene::kSpots) EXPECT_EQ(owner(spot), "") << scene::spotName(spot);
  ASSERT_TRUE(director_.releaseAll(at(74000ms)).ok);
  EXPECT_EQ(owner(Spot::kTower), "tower");
  EXPECT_EQ(owner(Spot::kLower), "battle");

  // What cannot be done is said, and changes nothing.
  struct Bad {
    const char* graphic;
    const char* spot;
    std::optional<std::chrono::seconds> hold;
    const char* error;
  };
  const Bad bad[] = {
      {"nothing", "", std::nullopt, "unknown graphic \"nothing\""},
      {"tower", "middle", std::nullopt, "unknown spot \"middle\""},
      {"tower", "corner", std::nullopt, "tower does not live in corner (its spot: tower)"},
      {"tower", "", 0s, "a take's \"seconds\" are 1 to 86400"},
  };
  for (const Bad& b : bad) {
    scene::SceneAnswer refused = director_.take(b.graphic, b.spot, b.hold, at(75000ms));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(b.error), std::string::npos) << refused.error;
  }
  EXPECT_FALSE(director_.clearSpot("middle", at(75000ms)).ok);
  EXPECT_EQ(owner(Spot::kTower), "tower");
}

TEST_F(SceneTest, AnotherSessionEndsEveryTakeAndItsNews) {
  json race = document(raceField(5), racePage());
  director_.update(race, at(0ms));
  ASSERT_TRUE(director_.take("record", "", std::nullopt, at(1000ms)).ok);
  ASSERT_TRUE(director_.clearSpot("tower", at(1000ms)).ok);
  // The same session later keeps them.
  race["field"]["session"]["timeMs"] = 600000;
  director_.update(race, at(2000ms));
  EXPECT_EQ(owner(Spot::kSide), "record");

  // The next session: the race's takes are not kept over it.
  json practice = document(practiceField(5), {{"kind", "focus"}, {"driver", "D 1"}, {"flag", "K"}});
  director_.update(practice, at(3000ms));
  EXPECT_EQ(owner(Spot::kSide), "record");  // the practice scene's own
  EXPECT_FALSE(director_.owner(Spot::kSide).byDirector);
  EXPECT_EQ(owner(Spot::kTower), "focus");
  // Its first focus car is no news.
  EXPECT_EQ(owner(Spot::kLower), "focus");

  // A restart of the same session (its clock back at the start) too.
  ASSERT_TRUE(director_.clearAll(at(4000ms)).ok);
  practice["field"]["session"]["timeMs"] = 1000;
  director_.update(practice, at(5000ms));
  EXPECT_EQ(owner(Spot::kTower), "focus");
}

TEST_F(SceneTest, TheDocumentSaysWhoOwnsEachSpotAndSinceWhen) {
  director_.update(document(raceField(5), racePage()), at(0ms));
  ASSERT_TRUE(director_.take("record", "", 30s, at(2000ms)).ok);
  json scene = director_.toJson(at(3000ms).epochMs);
  EXPECT_EQ(scene["name"], "race.green");
  EXPECT_EQ(scene["family"], "race");
  EXPECT_EQ(scene["phase"], "green");
  EXPECT_EQ(scene["session"], "race");
  EXPECT_EQ(scene["at"], at(3000ms).epochMs);
  EXPECT_EQ(scene["since"], at(0ms).epochMs);
  EXPECT_EQ(scene["spots"]["tower"],
            (json{{"graphic", "tower"}, {"by", "scene"}, {"showing", true}, {"since", at(0ms).epochMs}}));
  EXPECT_EQ(scene["spots"]["side"], (json{{"graphic", "record"}, {"by", "director"}, {"showing", true},
                                          {"since", at(2000ms).epochMs}, {"until", at(32000ms).epochMs}}));
  EXPECT_EQ(scene["spots"]["centre"]["graphic"], nullptr);
  EXPECT_EQ(scene["spots"].size(), scene::kSpotCount);

  // The catalogue names every graphic's spots and every scene's owners.
  json catalogue = SceneDirector::catalogueJson();
  EXPECT_EQ(catalogue["spots"].size(), scene::kSpotCount);
  bool sawFocus = false;
  for (const json& graphic : catalogue["graphics"]) {
    if (graphic["name"] == "focus") {
      sawFocus = true;
      EXPECT_EQ(graphic["spots"], (json{"lower", "tower"}));
    }
  }
  EXPECT_TRUE(sawFocus);
  bool sawGreen = false;
  for (const json& row : catalogue["scenes"]) {
    if (row["name"] == "race.green") {
      sawGreen = true;
      EXPECT_EQ(row["spots"]["lower"], (json{"drivercard", "lowerthird", "battle"}));
    }
  }
  EXPECT_TRUE(sawGreen);
}

}  // namespace
