// The automatic director on its own: which car it puts the camera on, how
// long it holds it, when it moves on, and how it reads the field from the
// overlay's state document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "overlay/auto_director.h"

namespace {

using overlay::AutoDirector;
using overlay::DirectorCar;
using overlay::DirectorField;
using overlay::DirectorMode;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A field from the gaps to the car ahead, in place order; slot = 10 + place.
DirectorField field(std::vector<std::int64_t> gaps, int focusSlot = -1) {
  DirectorField result;
  result.race = true;
  result.focusSlot = focusSlot;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    DirectorCar car;
    car.place = static_cast<int>(i) + 1;
    car.slot = 10 + car.place;
    if (i > 0) car.behindAheadMs = gaps[i];
    result.cars.push_back(car);
  }
  return result;
}

TEST(AutoDirector, FollowsTheClosestBattleUnderTheThreshold) {
  AutoDirector director;
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(director.decide(field({0, 2500, 800, 400, 1500}), t0), std::nullopt);  // off
  director.setMode(DirectorMode::kBattle);
  // Places 4 (0.4 s behind 3) and 3 fight closest: the camera goes to the car behind.
  EXPECT_EQ(director.decide(field({0, 2500, 800, 400, 1500}), t0), 4);
  EXPECT_EQ(director.targetSlot(), 14);
  EXPECT_EQ(director.rivalSlot(), 13);
  EXPECT_EQ(director.battleGapMs(), 400);
  // Once the focus is there nothing more is sent.
  EXPECT_EQ(director.decide(field({0, 2500, 800, 400, 1500}, 14), t0 + milliseconds(500)), std::nullopt);

  // No battle anywhere: nothing is sent.
  AutoDirector quiet;
  quiet.setMode(DirectorMode::kBattle);
  EXPECT_EQ(quiet.decide(field({0, 2500, 1800, 1000, 1500}), t0), std::nullopt);
  // Not a race: nothing either.
  DirectorField practice = field({0, 200, 300});
  practice.race = false;
  EXPECT_EQ(quiet.decide(practice, t0), std::nullopt);
}

TEST(AutoDirector, HoldsACarItsMinimumTimeAndMovesOnlyToAClearlyCloserBattle) {
  overlay::DirectorTuning tuning;
  tuning.minimumHold = milliseconds(10000);
  tuning.switchMarginMs = 300;
  AutoDirector director(tuning);
  director.setMode(DirectorMode::kBattle);
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(director.decide(field({0, 600, 2000, 2000}), t0), 2);  // 2 on 1, 0.6 s

  struct Step {
    int atMs;
    std::vector<std::int64_t> gaps;
    std::optional<int> place;
    const char* why;
  };
  const Step steps[] = {
      {3000, {0, 600, 2000, 100}, std::nullopt, "a closer battle within the hold: stay"},
      {11000, {0, 600, 2000, 450}, std::nullopt, "after the hold, closer by less than the margin: stay"},
      {12000, {0, 600, 2000, 250}, 4, "after the hold, clearly closer: move"},
      {13000, {0, 100, 2000, 900}, std::nullopt, "the old battle is closer again, but the hold is new"},
      {23000, {0, 1500, 2000, 2500}, std::nullopt, "the battle is over, no other: stay on the car"},
      {24000, {0, 1500, 700, 2500}, 3, "a new battle once the old is over"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    // The plug-in follows each command: the focus is on the director's car.
    EXPECT_EQ(director.decide(field(step.gaps, director.targetSlot()), t0 + milliseconds(step.atMs)), step.place);
  }
}

TEST(AutoDirector, IgnoresCarsInThePitsOutOfTheRaceOrALapDown) {
  AutoDirector director;
  director.setMode(DirectorMode::kBattle);
  Clock::time_point t0 = Clock::now();
  DirectorField cars = field({0, 300, 200, 100, 900});
  cars.cars[1].inPits = true;            // place 2: pair 2-1 and 3-2 out
  cars.cars[3].lapsBehindLeader = 1;     // place 4, lapped: pair 4-3 and 5-4 out
  EXPECT_EQ(director.decide(cars, t0), std::nullopt);
  cars.cars[3].lapsBehindLeader = 0;
  cars.cars[2].running = false;          // place 3 retired: 4-3 out, 5-4 (0.9 s) remains
  EXPECT_EQ(director.decide(cars, t0), 5);
}

TEST(AutoDirector, AsksAgainWhenTheFocusDidNotFollowAndFollowsTheLeader) {
  overlay::DirectorTuning tuning;
  tuning.retryAfter = milliseconds(3000);
  tuning.minimumHold = milliseconds(5000);
  AutoDirector director(tuning);
  director.setMode(DirectorMode::kLeader);
  Clock::time_point t0 = Clock::now();
  DirectorField race = field({0, 3000, 3000}, 13);
  EXPECT_EQ(director.decide(race, t0), 1);
  EXPECT_EQ(director.decide(race, t0 + milliseconds(1000)), std::nullopt);  // the seek may still run
  EXPECT_EQ(director.decide(race, t0 + milliseconds(3100)), 1);             // it did not: again
  race.focusSlot = 11;
  EXPECT_EQ(director.decide(race, t0 + milliseconds(4000)), std::nullopt);
  // A new leader (slot 12 passed slot 11): followed once the hold is over.
  DirectorField passed = race;
  std::swap(passed.cars[0].slot, passed.cars[1].slot);
  EXPECT_EQ(director.decide(passed, t0 + milliseconds(4500)), std::nullopt);
  EXPECT_EQ(director.decide(passed, t0 + milliseconds(6000)), 1);
  EXPECT_EQ(director.targetSlot(), 12);
}

TEST(AutoDirector, ReadsTheFieldFromTheStateDocument) {
  nlohmann::json state = nlohmann::json::parse(R"({
    "field": {
      "session": {"typeName": "race"},
      "onAir": {"focusSlot": 7, "focusPlace": 2},
      "cars": [
        {"place": 1, "slot": 3, "intervalMs": null, "lapsBehind": 0, "status": "running", "inPits": false},
        {"place": 2, "slot": 7, "intervalMs": 412, "lapsBehind": 0, "status": "retired", "inPits": true},
        {"place": 3, "slot": 9, "intervalMs": 905.0, "lapsBehind": 1}
      ]
    }
  })");
  std::optional<DirectorField> read = overlay::directorFieldFromState(state);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->race);
  EXPECT_EQ(read->focusSlot, 7);
  ASSERT_EQ(read->cars.size(), 3u);
  EXPECT_FALSE(read->cars[0].behindAheadMs);
  EXPECT_EQ(read->cars[1].behindAheadMs, 412);
  EXPECT_FALSE(read->cars[1].running);
  EXPECT_TRUE(read->cars[1].inPits);
  EXPECT_EQ(read->cars[2].behindAheadMs, 905);
  EXPECT_EQ(read->cars[2].lapsBehindLeader, 1);
  EXPECT_TRUE(read->cars[2].running);

  state["field"]["session"]["typeName"] = "qualifying";
  EXPECT_FALSE(overlay::directorFieldFromState(state)->race);
  EXPECT_FALSE(overlay::directorFieldFromState(nlohmann::json::parse(R"({"score": null})")));
  EXPECT_FALSE(overlay::directorFieldFromState(nlohmann::json::parse(R"({"field": null})")));
  EXPECT_FALSE(overlay::directorFieldFromState(nlohmann::json()));
}

}  // namespace
