// The field feed through the host's own entry points: scoring updates go in
// through the plug-in object's updateScoring, and the snapshot is read back
// from the feed's segment as a display program reads it (the read loop, the
// version check, the decode).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "control/hotkey_polling.h"
#include "host/plugin.h"
#include "output/field_feed.h"
#include "page_parser/field_feed.h"
#include "platform/segment_reader.h"
#include "platform/posix/test_hooks.h"
#include "helpers/session_support.h"
#include "helpers/torn_field.h"
#include "wire/channels.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;
using velmora::CaptionKind;
using velmora::startCaption;

namespace {

using page_parser::FeedCar;
using page_parser::FieldFeed;

// Drives a plug-in object with made-up scoring records and checks what a display would decode from
// shared memory. A test changes the host's cars, calls update, then reads the segment back through
// the segment reader, the read loop and the decoder, so a fault in any of these stages shows up
// here. A table covers the mapping of single fields, and longer tests follow captions, pit stops,
// settings and restarts over several updates. The tick count is shared by the whole process and
// stands still unless a test moves it. The last test puts writer and reader on two threads.
const std::string& feedSystemName() {
  static const std::string name = velmora::wire::systemName(velmora::wire::kFieldFeedSegment.name);
  return name;
}

// One whole snapshot through the platform's segment reader and the page
// parser's read loop, as a reader in another process takes it.
page_parser::FeedCopy readWhole(platform::SegmentReader& reader, std::string& bytes, int attempts) {
  // The scratch buffer outlives the call, so repeated reads do not allocate it again. It is also
  // shared by all callers, so two threads must not be in here at once; in the torn-read test only
  // the reading thread calls it.
  static std::string scratch(VELMORA_FIELD_FEED_SEGMENT_SIZE, '\0');
  bytes.resize(VELMORA_FIELD_FEED_SEGMENT_SIZE);
  return page_parser::readFieldFeed([&reader](unsigned char* out) { return reader.read(out); }, bytes.size(),
                                    reinterpret_cast<unsigned char*>(&bytes[0]),
                                    reinterpret_cast<unsigned char*>(&scratch[0]), attempts);
}

// The segment's bytes as a reader in another process copies them.
std::string copyFeedSegment() {
  platform::SegmentReader reader;
  // The segment is opened afresh on each call, which lets the shutdown test notice that it has
  // gone. An empty string stands for both failures: the open was refused, or no whole copy came
  // within the allowed attempts.
  if (reader.open(feedSystemName(), VELMORA_FIELD_FEED_SEGMENT_SIZE) != platform::SegmentRefusal::kNone)
    return std::string();
  std::string bytes;
  return readWhole(reader, bytes, page_parser::kFeedCopyAttempts) == page_parser::FeedCopy::kWhole ? bytes
                                                                                                   : std::string();
}

FieldFeed readFeed() {
  FieldFeed feed;
  std::string why;
  std::string bytes = copyFeedSegment();
  // EXPECT is used because gtest's ASSERT macros work only in functions returning void. After a
  // failure the feed is still returned with whatever it holds.
  EXPECT_FALSE(bytes.empty()) << "no whole snapshot in the feed's segment";
  EXPECT_EQ(page_parser::decodeFieldFeed(bytes, feed, &why), page_parser::FeedDecode::kOk) << why;
  return feed;
}

// A race of `cars` cars with the player's car at host index 0, driven
// through the plug-in object; the session is started by the first update.
struct FeedRace {
  session_support::Session session;
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin;

  explicit FeedRace(int cars = 5, int sessionType = 7)
      : session(cars, 0, sessionType), plugin(*session.state, pluginIo) {
    VelmoraSetTickCount(100000);
  }
  ~FeedRace() {
    plugin.shutdown();
    VelmoraReleaseTickCount();
  }
  HostVehicleScoring& car(int i) { return session.car(i); }
  void update(float dt = 0.5f) {
    session.update.scoring.sessionTime += dt;
    plugin.updateScoring(&session.update.record());
  }
};

// Lists the host index of each car in feed order, so one comparison shows how the feed has
// rearranged the host's array.
std::vector<int> slotsInOrder(const FieldFeed& feed) {
  std::vector<int> slots;
  for (const FeedCar& car : feed.cars) slots.push_back(car.slot);
  return slots;
}

// One row of the table: play changes the host's records, one update publishes them, and check
// looks at the decoded result. The name only labels failures, since the test itself is known by
// its index.
struct FeedCase {
  const char* name;
  int cars;
  std::function<void(FeedRace&)> play;  // after the session start, before the last update
  std::function<void(const FieldFeed&, FeedRace&)> check;
};

const FeedCase kCases[] = {
    {"laps down: laps completed fewer than the leader, whatever the host's distance in laps says",
     4,
     [](FeedRace& r) {
       const int laps[] = {6, 5, 6, 3};
       const int hostBehind[] = {0, 0, 0, 2};  // the host counts whole laps of distance
       for (int i = 0; i < 4; ++i) {
         r.car(i).place = static_cast<std::uint8_t>(i + 1);
         r.car(i).lapsCompleted = static_cast<std::int16_t>(laps[i]);
         r.car(i).lapsBehindLeader = hostBehind[i];
       }
     },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 4u);
       std::vector<int> down;
       for (const FeedCar& car : feed.cars) down.push_back(car.lapsBehindLeader);
       EXPECT_EQ(down, (std::vector<int>{0, 1, 0, 3}));
     }},
    {"a lap start ahead of the clock (a car in the garage, the grid before the lights) is no lap under way",
     3,
     [](FeedRace& r) {
       for (int i = 0; i < 3; ++i) r.car(i).place = static_cast<std::uint8_t>(i + 1);
       const float clock = r.session.update.scoring.sessionTime + 0.5f;  // the last update's
       r.car(0).lapStartTime = clock - 40.0f;
       r.car(1).lapStartTime = clock + 70.0f;
       r.car(2).lapStartTime = clock;
     },
     [](const FieldFeed& feed, FeedRace& r) {
       ASSERT_EQ(feed.cars.size(), 3u);
       const float clock = r.session.update.scoring.sessionTime;
       EXPECT_FLOAT_EQ(feed.cars[0].lapStartTime, clock - 40.0f);
       EXPECT_EQ(feed.cars[1].lapStartTime, 0.0f);
       EXPECT_FLOAT_EQ(feed.cars[2].lapStartTime, clock);
     }},
    {"places: cars in host order come out in place order",
     5,
     [](FeedRace& r) {
       const int places[] = {3, 1, 5, 2, 4};
       for (int i = 0; i < 5; ++i) r.car(i).place = static_cast<std::uint8_t>(places[i]);
     },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 5u);
       EXPECT_EQ(slotsInOrder(feed), (std::vector<int>{1, 3, 0, 4, 2}));
       for (std::size_t k = 0; k < feed.cars.size(); ++k) EXPECT_EQ(feed.cars[k].place, static_cast<int>(k + 1));
       EXPECT_EQ(feed.cars[2].driver, session_support::kPlayerName);
       EXPECT_TRUE(feed.cars[2].player);
       EXPECT_EQ(feed.cars[2].shortName, "P One");
       EXPECT_EQ(feed.cars[2].code, "ONE");
       EXPECT_EQ(feed.cars[0].driver, "Driver 1");
       EXPECT_FALSE(feed.cars[0].player);
     }},
    {"the same place twice and a car without one: sorted by place, host order among equals, no place last",
     5,
     [](FeedRace& r) {
       const int places[] = {2, 0, 1, 2, 3};
       for (int i = 0; i < 5; ++i) r.car(i).place = static_cast<std::uint8_t>(places[i]);
     },
     [](const FieldFeed& feed, FeedRace&) { EXPECT_EQ(slotsInOrder(feed), (std::vector<int>{2, 0, 3, 4, 1})); }},
    {"gaps: each car's gap to the leader is the sum of the intervals ahead of it",
     4,
     [](FeedRace& r) {
       const float behind[] = {7.0f, 1.25f, 0.5f, 3.125f};  // the leader's own value is not an interval
       for (int i = 0; i < 4; ++i) r.car(i).timeBehindNext = behind[i];
       r.car(3).timeBehindNext = -1.0f;  // not a time: no interval
     },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 4u);
       EXPECT_EQ(feed.cars[0].timeBehindAhead, 0.0f);
       EXPECT_EQ(feed.cars[0].timeBehindLeader, 0.0f);
       EXPECT_EQ(feed.cars[1].timeBehindAhead, 1.25f);
       EXPECT_EQ(feed.cars[2].timeBehindLeader, 1.75f);
       EXPECT_EQ(feed.cars[3].timeBehindAhead, 0.0f);
       for (std::size_t k = 1; k < feed.cars.size(); ++k)
         EXPECT_EQ(feed.cars[k].timeBehindLeader, feed.cars[k - 1].timeBehindLeader + feed.cars[k].timeBehindAhead);
     }},
    {"laps behind the leader and laps completed pass as the host gives them",
     3,
     [](FeedRace& r) {
       r.car(0).lapsCompleted = 12;
       r.car(1).lapsCompleted = 11;
       r.car(1).lapsBehindLeader = 1;
       r.car(2).lapsCompleted = 9;
       r.car(2).lapsBehindLeader = 3;
     },
     [](const FieldFeed& feed, FeedRace&) {
       EXPECT_EQ(feed.cars[0].lapsCompleted, 12);
       EXPECT_EQ(feed.cars[1].lapsBehindLeader, 1);
       EXPECT_EQ(feed.cars[2].lapsBehindLeader, 3);
       EXPECT_EQ(feed.cars[2].lapsCompleted, 9);
     }},
    {"retired and finished cars keep their places with their statuses",
     4,
     [](FeedRace& r) {
       r.car(0).finishStatus = 1;
       r.car(2).finishStatus = 2;
       r.car(3).finishStatus = 3;
     },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 4u);
       EXPECT_EQ(feed.cars[0].finishStatus, VELMORA_FEED_FINISHED);
       EXPECT_EQ(feed.cars[1].finishStatus, VELMORA_FEED_RUNNING);
       EXPECT_EQ(feed.cars[2].finishStatus, VELMORA_FEED_RETIRED);
       EXPECT_EQ(feed.cars[3].finishStatus, VELMORA_FEED_DISQUALIFIED);
       EXPECT_EQ(feed.cars[2].place, 3);
     }},
    {"a car leaving the session leaves the feed",
     5,
     [](FeedRace& r) {
       r.session.update.cars.pop_back();
     },
     [](const FieldFeed& feed, FeedRace&) {
       EXPECT_EQ(feed.cars.size(), 4u);
       EXPECT_EQ(feed.session.hostCarCount, 4);
     }},
    {"a field of one",
     1,
     [](FeedRace& r) { r.car(0).timeBehindNext = 2.0f; },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 1u);
       EXPECT_EQ(feed.cars[0].place, 1);
       EXPECT_EQ(feed.cars[0].timeBehindAhead, 0.0f);
       EXPECT_TRUE(feed.cars[0].focus);
     }},
    {"a field of 60: every car, in place order",
     60,
     [](FeedRace& r) {
       for (int i = 0; i < 60; ++i) {
         r.car(i).place = static_cast<std::uint8_t>(60 - i);
         r.car(i).timeBehindNext = i == 59 ? 0.0f : 0.5f;
       }
     },
     [](const FieldFeed& feed, FeedRace&) {
       ASSERT_EQ(feed.cars.size(), 60u);
       for (int k = 0; k < 60; ++k) {
         EXPECT_EQ(feed.cars[static_cast<std::size_t>(k)].place, k + 1);
         EXPECT_EQ(feed.cars[static_cast<std::size_t>(k)].slot, 59 - k);
       }
       EXPECT_EQ(feed.cars[59].timeBehindLeader, 29.5f);
     }},
    {"beyond 60 cars: the host's count is told, the feed keeps the 60 the plug-in keeps",
     62,
     [](FeedRace&) {},
     [](const FieldFeed& feed, FeedRace&) {
       EXPECT_EQ(feed.cars.size(), 60u);
       EXPECT_EQ(feed.session.hostCarCount, 62);
       EXPECT_EQ(feed.cars.back().slot, 59);
     }},
    {"names at the full length of the host's arrays still end",
     3,
     [](FeedRace& r) {
       std::memset(r.car(1).driverName, 'D', sizeof r.car(1).driverName);
       std::memset(r.car(1).vehicleName, 'V', sizeof r.car(1).vehicleName);
     },
     [](const FieldFeed& feed, FeedRace&) {
       EXPECT_EQ(feed.cars[1].driver, std::string(32, 'D'));
       EXPECT_EQ(feed.cars[1].vehicle, std::string(64, 'V'));
     }},
    {"Windows-1252 names are passed as bytes and read as UTF-8",
     3,
     [](FeedRace& r) {
       std::strcpy(r.car(2).driverName, "J\xE9r\xF4me M\xFCller");
       std::strcpy(r.car(2).vehicleName, "Team \x80uro #9\x9F");
     },
     [](const FieldFeed& feed, FeedRace&) {
       EXPECT_EQ(feed.cars[2].driver, "J\xC3\xA9r\xC3\xB4me M\xC3\xBCller");
       EXPECT_EQ(feed.cars[2].vehicle, "Team \xE2\x82\xACuro #9\xC5\xB8");
       EXPECT_EQ(feed.cars[2].code, "M\xC3\xBCL");  // the pages' code, as the pages print it
     }},
};

class FieldFeedCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FieldFeedCases, HostRecordsToFeedRecords) {
  const FeedCase& c = kCases[GetParam()];
  SCOPED_TRACE(c.name);
  FeedRace race(c.cars);
  race.update();  // the session start
  // Changes made by a case go in only after these two updates, so it acts on a running session
  // with known cars and not on the session start.
  race.update();  // every car refreshed
  c.play(race);
  race.update();
  FieldFeed feed = readFeed();
  c.check(feed, race);
}

// The range ends at the table's size, so a new row runs without a change here. Inserting a row in
// the middle shifts the numbers in the test names after it.
INSTANTIATE_TEST_SUITE_P(Table, FieldFeedCases, ::testing::Range<std::size_t>(0, sizeof kCases / sizeof kCases[0]));

TEST(FieldFeed, CarriesTheSessionAndWhatIsOnAir) {
  FeedRace race(3);
  HostScoring& s = race.session.update.scoring;
  std::strcpy(s.trackName, "Velmora Park");
  s.gamePhase = 6;
  s.sectorYellow[1] = 1;
  s.startLight = 6;
  s.redLights = 5;
  s.ambientTemp = 21.5f;
  s.trackTemp = 30.25f;
  s.maxLaps = 12;
  s.lapLength = 4012.5f;
  race.update();
  race.update();
  race.car(1).lapsCompleted = 3;
  race.car(1).lastLap = 86.5f;
  race.car(1).bestLap = 86.5f;
  race.car(1).lastSector1 = 29.0f;
  race.car(1).lastSector2 = 58.0f;
  race.car(1).currentSector1 = -1.0f;
  race.car(1).currentSector2 = -1.0f;
  race.car(1).lapStartTime = 11.5f;
  race.update();
  FieldFeed feed = readFeed();
  EXPECT_EQ(feed.versionMajor, 1);
  EXPECT_EQ(feed.updateCount, 3u);
  EXPECT_EQ(feed.session.track, "Velmora Park");
  EXPECT_EQ(feed.session.sessionType, 7);
  EXPECT_EQ(feed.session.gamePhase, 6);
  EXPECT_EQ(feed.session.yellow[0], false);
  EXPECT_EQ(feed.session.yellow[1], true);
  EXPECT_EQ(feed.session.startLight, 6);
  EXPECT_EQ(feed.session.redLights, 5);
  EXPECT_EQ(feed.session.ambientTemp, 21.5f);
  EXPECT_EQ(feed.session.trackTemp, 30.25f);
  EXPECT_EQ(feed.session.raceLaps, 12);
  EXPECT_EQ(feed.session.lapLength, 4012.5f);
  EXPECT_EQ(feed.session.sessionTime, 11.5f);
  EXPECT_TRUE(feed.session.started);
  EXPECT_EQ(feed.session.playerSlot, 0);
  EXPECT_EQ(feed.session.focusSlot, 0);
  EXPECT_EQ(feed.session.focusPlace, 1);
  EXPECT_EQ(feed.session.captionKind, VELMORA_FEED_CAPTION_NONE);
  const FeedCar& second = feed.cars[1];
  EXPECT_EQ(second.lastLap, 86.5f);
  EXPECT_EQ(second.bestLap, 86.5f);
  EXPECT_EQ(second.bestSector1, 29.0f);
  EXPECT_EQ(second.bestSector2, 58.0f);
  EXPECT_EQ(second.bestLapLap, 3);
  EXPECT_EQ(second.currentSector1, 0.0f);  // not run yet: no time
  EXPECT_EQ(second.lapStartTime, 11.5f);
  EXPECT_EQ(second.lapsCompleted, 3);
  EXPECT_EQ(second.sector, 1);

  // The operator's standings caption on air: its kind and page.
  startCaption(*race.session.state, CaptionKind::kRunningOrder);
  race.car(0).sector = 0;  // the host's last sector is sector 3
  race.update();
  feed = readFeed();
  EXPECT_EQ(feed.session.captionKind, VELMORA_FEED_CAPTION_RUNNING_ORDER);
  EXPECT_EQ(feed.session.captionPage, 1);
  EXPECT_EQ(feed.session.captionPageCount, 1);
  EXPECT_EQ(feed.cars[0].sector, 3);
}

// A caption's time runs one page past its rows (20 cars: rows on pages 1 to
// 3, then 6 s of a page without rows), and the field can shrink under a
// running caption. Every update of the run, the feed's page stays within its
// count; on the caption's last page (no rows on air) it names the last page
// with rows.
struct CaptionRun {
  const char* name;
  int cars;
  int carsAfterFirstPage;  // the field from the second page on
  bool finishingOrder;
  // The page count must end at this value too. It follows the field as it stands at the end: 20
  // cars give 20 / 10 + 1 = 3 pages, and a field cut from 20 to 6 gives 1.
  int lastPage;            // what the feed says on the caption's last update
};

// gtest finds this by argument type and prints the run's name on failure; without it the struct
// would be shown as raw bytes.
void PrintTo(const CaptionRun& run, std::ostream* out) { *out << run.name; }

class FieldFeedCaptionPages : public testing::TestWithParam<CaptionRun> {};

TEST_P(FieldFeedCaptionPages, ThePageNeverPassesTheCount) {
  const CaptionRun& run = GetParam();
  FeedRace race(run.cars);
  race.session.state->raceStartLatched = true;  // no qualifying caption of its own mid-run
  race.update();
  race.update();
  std::uint32_t tick = 100000;
  BroadcastState& state = *race.session.state;
  if (run.finishingOrder) {
    state.finishCaptionActive = 1;
    state.finishCaptionTick = static_cast<float>(tick);
    state.finishCaptionPages = state.vehicleCount / 10 + 1;
  } else {
    startCaption(state, CaptionKind::kRunningOrder);
  }
  const int timedPages = state.vehicleCount / 10 + 1 + 1;
  int lastPage = 0, lastCount = 0, updates = 0;
  std::string lastPageText;
  // Half a page a step, until the caption is off the air.
  for (int step = 0; step < 2 * timedPages + 2; ++step) {
    if (step == 2) {
      while (static_cast<int>(race.session.update.cars.size()) > run.carsAfterFirstPage)
        race.session.update.cars.pop_back();
    }
    VelmoraSetTickCount(tick);
    race.update(0.0f);
    tick += 3000;
    FieldFeed feed = readFeed();
    if (feed.session.captionKind == VELMORA_FEED_CAPTION_NONE) {
      EXPECT_EQ(feed.session.captionPage, 0);
      continue;
    }
    ++updates;
    EXPECT_EQ(feed.session.captionKind,
              run.finishingOrder ? VELMORA_FEED_CAPTION_FINISHING_ORDER : VELMORA_FEED_CAPTION_RUNNING_ORDER);
    EXPECT_GE(feed.session.captionPage, 1) << "step " << step;
    EXPECT_LE(feed.session.captionPage, feed.session.captionPageCount) << "step " << step;
    lastPage = feed.session.captionPage;
    lastCount = feed.session.captionPageCount;
    lastPageText = testing_support::readSegmentText(testing_support::kScoreSegment);
  }
  EXPECT_EQ(updates, 2 * timedPages) << "the caption's run, half a page a step";
  EXPECT_EQ(lastPage, run.lastPage);
  EXPECT_EQ(lastCount, run.lastPage);
  // The race page's own last page holds no rows: a count of zero or less.
  const std::size_t header = lastPageText.find("|CR;");
  ASSERT_NE(header, std::string::npos) << lastPageText;
  EXPECT_LE(std::atoi(lastPageText.c_str() + header + 4), 0) << lastPageText.substr(header, 16);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FieldFeedCaptionPages,
    testing::Values(CaptionRun{"OnePageOfRows", 8, 8, false, 1}, CaptionRun{"ThreePagesOfRows", 20, 20, false, 3},
                    CaptionRun{"FullPages", 24, 24, false, 3}, CaptionRun{"FieldShrinksMidCaption", 20, 6, false, 1},
                    CaptionRun{"EmptiedField", 9, 0, false, 1}, CaptionRun{"FinishingOrder", 20, 20, true, 3}),
    [](const testing::TestParamInfo<CaptionRun>& info) { return std::string(info.param.name); });

TEST(FieldFeed, PitPhasesWithTheStandingTime) {
  FeedRace race(3);
  race.update();
  race.update();
  HostVehicleScoring& car = race.car(2);
  // Gives the car a known position before it enters the pits, so the step to 120 m counts as 20 m
  // of movement and reads as driving in the lane.
  car.lapDistance = 100.0f;
  race.update();
  car.inPits = 1;  // pit entry in a green race
  car.lapDistance = 120.0f;
  race.update();
  EXPECT_EQ(readFeed().cars[2].pitPhase, VELMORA_FEED_PIT_LANE);
  EXPECT_TRUE(readFeed().cars[2].inPits);
  race.update();  // no distance covered: standing
  // The car began standing in the update before, at tick 100000. Moving the tick to 102500 makes
  // the stop about 2.5 s, which is why the bound below is 2.4. The session clock's half second
  // does not give this time.
  VelmoraSetTickCount(102500);
  race.update();
  FieldFeed feed = readFeed();
  EXPECT_EQ(feed.cars[2].pitPhase, VELMORA_FEED_PIT_STANDING);
  EXPECT_FLOAT_EQ(feed.cars[2].pitStandTime, race.session.state->slots[2].pitStopMs / 1000.0f);
  EXPECT_GT(feed.cars[2].pitStandTime, 2.4f);
  car.lapDistance = 140.0f;  // 20 m in half a second: leaving
  race.update();
  feed = readFeed();
  EXPECT_EQ(feed.cars[2].pitPhase, VELMORA_FEED_PIT_LEAVING);
  // 20 m in 0.5 s is 40 m/s, or 144 km/h. The bound of 100 therefore also catches a speed left in
  // metres per second.
  EXPECT_GT(feed.cars[2].speed, 100.0f);
  car.inPits = 0;
  race.update();
  EXPECT_FALSE(readFeed().cars[2].inPits);
}

TEST(FieldFeed, TheDisplayPagesAreWrittenAsBeforeAndTheFeedAfterThem) {
  FeedRace race(3);
  race.update();
  race.update();
  const std::string score = testing_support::readSegmentText("Global\\ScoreObject");
  EXPECT_EQ(score.compare(0, 2, "R;"), 0);
  const std::string page = race.plugin.io.scoreChannel.text;
  // The segment may hold more than the current page, so only the first page.size() characters are
  // compared with the text the channel last wrote.
  EXPECT_EQ(score.compare(0, page.size(), page), 0);
  EXPECT_EQ(readFeed().updateCount, 2u);
}

TEST(FieldFeed, ShutDownRemovesTheSegmentAndStartUpCountsAfresh) {
  FeedRace race(2);
  race.update();
  race.update();
  ASSERT_FALSE(copyFeedSegment().empty());
  race.plugin.shutdown();
  EXPECT_TRUE(copyFeedSegment().empty());
  // Another start-up: the update count starts again and the header says so
  // with an identity of its own.
  VelmoraFeedHeader before;
  race.plugin.startup();
  race.update();
  std::string first = copyFeedSegment();
  ASSERT_GE(first.size(), sizeof before);
  std::memcpy(&before, first.data(), sizeof before);
  EXPECT_EQ(readFeed().updateCount, 1u);
  EXPECT_NE(before.startupId, 0u);
  EXPECT_EQ(before.versionMinor, VELMORA_FIELD_FEED_VERSION_MINOR);
  race.plugin.shutdown();
  VelmoraSetTickCount(250000);
  race.plugin.startup();
  race.update();
  VelmoraFeedHeader after;
  std::string second = copyFeedSegment();
  ASSERT_GE(second.size(), sizeof after);
  std::memcpy(&after, second.data(), sizeof after);
  EXPECT_NE(after.startupId, 0u);
  EXPECT_NE(after.startupId, before.startupId);
}

// The settings report made at start-up reaches the overlay through the feed:
// how many lines could not be used and the first of them in words.
TEST(FieldFeed, CarriesTheSettingsReport) {
  FeedRace race(2);
  testing_support::writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\nBack=b\r\nPit =p\r\nNoSuchKey=x\r\n");
  race.plugin.startup();
  race.update();
  FieldFeed feed = readFeed();
  EXPECT_EQ(feed.session.settingsProblemCount, 2u);
  EXPECT_EQ(feed.session.settingsFirstProblem.rfind("line 3: \"Pit =p\": blanks around", 0), 0u)
      << feed.session.settingsFirstProblem;
  EXPECT_LT(feed.session.settingsFirstProblem.size(), static_cast<std::size_t>(VELMORA_FIELD_FEED_PROBLEM_CHARS));

  // Starting up again with a clean file must replace the report; a count or text kept from the
  // previous start would fail below.
  testing_support::writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\nBack=b\r\n");
  race.plugin.startup();
  race.update();
  feed = readFeed();
  EXPECT_EQ(feed.session.settingsProblemCount, 0u);
  EXPECT_EQ(feed.session.settingsFirstProblem, "");
}

TEST(FieldFeed, NoScoringArrayGivesAnEmptyField) {
  FeedRace race(3);
  race.update();
  // The record is copied so that clearing its vehicle pointer leaves the session's own update
  // intact. The plug-in must check that pointer itself, since the earlier update had three cars.
  HostScoring scoring = race.session.update.record();
  scoring.vehicles = nullptr;
  race.plugin.updateScoring(&scoring);
  FieldFeed feed = readFeed();
  EXPECT_TRUE(feed.cars.empty());
  // Slot 0 is a real car, so -1 has to mean that no car is in focus.
  EXPECT_EQ(feed.session.focusSlot, -1);
}

// The sequence word: even after each write, one write later two more.
TEST(FieldFeed, TheSequenceWordIsEvenBetweenWritesAndMovesByTwo) {
  FeedRace race(2);
  race.update();
  FieldFeed first = readFeed();
  race.update();
  FieldFeed second = readFeed();
  EXPECT_EQ(first.sequence % 2, 0u);
  // Exactly one update lies between the two reads, so a second write in the same update would make
  // the difference 4.
  EXPECT_EQ(second.sequence, first.sequence + 2);
}

}  // namespace

constexpr int kTornCars = 20;

// A writer updating as fast as it can on one thread, a reader copying the
// segment as fast as it can on another: every snapshot the read loop accepts
// is one whole update.
TEST(FieldFeedTornRead, EveryAcceptedSnapshotIsOneWholeUpdate) {
  session_support::Session session(kTornCars, 0, 7);
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*session.state, pluginIo);
  VelmoraSetTickCount(100000);
  torn_field::stageUpdate(session.update, 0);
  plugin.updateScoring(&session.update.record());  // the session start makes the segment
  platform::SegmentReader reader;
  ASSERT_EQ(reader.open(feedSystemName(), VELMORA_FIELD_FEED_SEGMENT_SIZE), platform::SegmentRefusal::kNone);

  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> written{0};
  std::thread writer([&] {
    for (std::uint32_t g = 1; !stop.load(std::memory_order_relaxed); ++g) {
      torn_field::stageUpdate(session.update, g);
      plugin.updateScoring(&session.update.record());
      written.store(g, std::memory_order_relaxed);
    }
  });
  std::string bytes(VELMORA_FIELD_FEED_SEGMENT_SIZE, '\0');
  unsigned long long accepted = 0, busy = 0, distinct = 0;
  std::uint32_t lastUpdate = 0;
  std::string fault;
  // A second and a half of reading, and on a slow machine on until the
  // reader has seen enough updates to tell (bounded).
  const auto began = std::chrono::steady_clock::now();
  auto reading = [&] {
    auto elapsed = std::chrono::steady_clock::now() - began;
    return elapsed < std::chrono::milliseconds(1500) || (distinct <= 20 && elapsed < std::chrono::seconds(120));
  };
  while (fault.empty() && reading()) {
    page_parser::FeedCopy copy = readWhole(reader, bytes, 1);
    if (copy != page_parser::FeedCopy::kWhole) {
      ++busy;
      continue;
    }
    FieldFeed feed;
    if (page_parser::decodeFieldFeed(bytes, feed) != page_parser::FeedDecode::kOk) {
      fault = "an accepted copy does not decode";
      break;
    }
    ++accepted;
    if (feed.updateCount != lastUpdate) ++distinct;
    lastUpdate = feed.updateCount;
    fault = torn_field::snapshotFault(feed, kTornCars);
  }
  stop = true;
  writer.join();
  reader.close();
  plugin.shutdown();
  VelmoraReleaseTickCount();
  EXPECT_EQ(fault, "") << "after " << accepted << " whole copies";
  EXPECT_GT(distinct, 20u) << "the reader saw too few updates to tell";
  std::printf("torn-read check: %u updates written, %llu copies accepted (%llu distinct updates), %llu met a write\n",
              written.load(), accepted, distinct, busy);
}
