/*
 * Folds snapshots into one SessionRecord and decides when that record is final. Each update first
 * checks whether the snapshot belongs to a new session, then rebuilds the car list from it, then
 * tests for the end. A session displaced by the next one is parked in endedBefore_ or cutShort_
 * until the caller takes it, so both should be emptied after each update. The time helpers above
 * the class methods give the record its date and file stamp.
 */
#include "league/session_tracker.h"

#include <cstdio>
#include <ctime>

namespace league {

namespace {

// The feed's game phase once the session is over.
constexpr int kSessionOver = 8;
// A clock that runs back by more than this is a session begun again.
constexpr float kClockRestart = 1.0f;

std::tm localParts(std::time_t t) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &t);
#else
  localtime_r(&t, &parts);
#endif
  return parts;
}

std::tm utcParts(std::time_t t) {
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &t);
#else
  gmtime_r(&t, &parts);
#endif
  return parts;
}

// Local time's offset from UTC in minutes at `t` (strftime's %z is not portable to Windows).
long utcOffsetMinutes(std::time_t t) {
  std::tm local = localParts(t), utc = utcParts(t);
  long minutes = (local.tm_hour - utc.tm_hour) * 60L + (local.tm_min - utc.tm_min);
  // The hour difference alone is wrong when the two dates differ. Local 00:30 against UTC 23:30
  // the day before gives -1380 minutes, and the day step of 1440 brings it to 60. The year is
  // compared first because tm_yday falls back to 0 at New Year.
  int dayStep = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                                              : (local.tm_yday > utc.tm_yday ? 1 : local.tm_yday < utc.tm_yday ? -1 : 0);
  return minutes + dayStep * 24L * 60L;
}

}  // namespace

std::string isoLocalTime(WallClock::time_point at) {
  std::time_t t = WallClock::to_time_t(at);
  std::tm parts = localParts(t);
  long offset = utcOffsetMinutes(t);
  char sign = offset < 0 ? '-' : '+';
  // The sign is printed apart, so the division and remainder must work on a positive number: -210
  // becomes "-03:30".
  if (offset < 0) offset = -offset;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

std::string fileStampLocal(WallClock::time_point at) {
  std::tm parts = localParts(WallClock::to_time_t(at));
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// Compares the snapshot with the record and the last clock and counter. After a clock of 100.0,
// 99.5 is still the same session and 98.9 a new one; an update counter that went down also means a
// new one.
bool SessionTracker::startsNewSession(const page_parser::FieldFeed& feed) const {
  if (!active_) return true;
  return feed.session.sessionType != record_.sessionType || feed.session.track != record_.track ||
         feed.session.sessionTime + kClockRestart < lastSessionTime_ || feed.updateCount < lastUpdateCount_;
}

std::string SessionTracker::label() const {
  std::string name = sessionTypeName(record_.sessionType);
  for (char& c : name)
    if (c == '-') c = ' ';
  return name + " at " + record_.track;
}

std::optional<SessionTracker::Ended> SessionTracker::update(const page_parser::FieldFeed& feed, WallClock::time_point at) {
  const page_parser::FeedSession& session = feed.session;
  // Must come before the record and the last clock and counter are overwritten below, as it
  // compares against them.
  if (startsNewSession(feed)) {
    if (active_ && !ended_ && over_) {
      endedBefore_ = Ended{record_, "the session is over"};
    } else if (active_ && !ended_) {
      cutShort_ = CutShort{label(), "the next session began before its end was seen"};
    }
    over_ = false;
    active_ = true;
    ended_ = false;
    record_ = SessionRecord();
    record_.sessionType = session.sessionType;
    record_.track = session.track;
    record_.date = isoLocalTime(at);
    record_.stamp = fileStampLocal(at);
    grid_.clear();
  }
  lastSessionTime_ = session.sessionTime;
  lastUpdateCount_ = feed.updateCount;
  // An ended session is reported once and its record stays frozen. The clock and counter above are
  // still kept up, so that a restart of the same session type at the same track is noticed.
  if (ended_) return std::nullopt;

  const bool race = session.sessionType == kRaceSession;
  // The grid: the places before the lights go out (nobody moves before then).
  if (race && session.greenLightTime <= 0.0f) {
    // Refilled on each snapshot before the green light, so the last one before the start stays.
    // When the first snapshot comes after the start the grid is empty and gridPlace is 0.
    grid_.clear();
    for (const page_parser::FeedCar& car : feed.cars) grid_[car.slot] = car.place;
  }
  record_.raceLaps = session.raceLaps;
  record_.greenTime = session.greenLightTime;
  record_.winnerTime = session.winnerFinishTime;
  // A timed session ends at its scheduled time, whenever its last snapshot is seen.
  record_.endTime = session.sessionEndTime > 0.0f && session.sessionTime >= session.sessionEndTime
                        ? session.sessionEndTime
                        : session.sessionTime;
  record_.cars.clear();
  // An empty field never counts as all in. A car still running but in the pits satisfies settled,
  // not allIn.
  bool allIn = !feed.cars.empty();
  bool settled = true;  // every car flagged, out, or back in the pits
  for (const page_parser::FeedCar& car : feed.cars) {
    CarRecord out;
    out.simulatorName = car.driver;
    out.vehicle = car.vehicle;
    out.team = car.team;
    out.slot = car.slot;
    out.place = car.place;
    out.laps = car.lapsCompleted;
    out.pitStops = car.pitStops;
    out.lapsBehindLeader = car.lapsBehindLeader;
    out.finishStatus = car.finishStatus;
    out.behindLeader = car.timeBehindLeader;
    out.bestLap = car.bestLap;
    out.inPits = car.inPits;
    auto grid = grid_.find(car.slot);
    out.gridPlace = race && grid != grid_.end() ? grid->second : 0;
    if (car.finishStatus == kRunning) allIn = false;
    if (car.finishStatus == kRunning && !car.inPits) settled = false;
    record_.cars.push_back(std::move(out));
  }
  // Without cars there is nothing to classify, so the session neither ends nor is marked over.
  if (record_.cars.empty()) return std::nullopt;
  const char* why = nullptr;
  if (race && session.winnerFinishTime > 0.0f && allIn) {
    why = "the chequered flag and the last car in";
  } else if (session.gamePhase == kSessionOver) {
    // Once the session is over the cars still out finish their laps (and in
    // qualifying those count): the end is when every car is in.
    over_ = true;
    // While cars are still out over_ stays set, and should the next session or the loss of the
    // feed come first, the record is still reported as ended.
    if (settled) why = "the session is over";
  }
  if (!why) return std::nullopt;
  ended_ = true;
  return Ended{record_, why};
}

// A session without cars gives neither an end nor a cut. With a null `ended`, one that was over is
// returned as cut short instead.
std::optional<SessionTracker::CutShort> SessionTracker::feedGone(std::optional<Ended>* ended) {
  std::optional<CutShort> cut;
  if (active_ && !ended_ && !record_.cars.empty()) {
    if (over_ && ended) {
      *ended = Ended{record_, "the session is over"};
    } else {
      cut = CutShort{label(), "the plug-in stopped before its end"};
    }
  }
  over_ = false;
  active_ = false;
  ended_ = false;
  record_ = SessionRecord();
  grid_.clear();
  return cut;
}

std::optional<SessionTracker::Ended> SessionTracker::takeEndedBefore() {
  std::optional<Ended> ended = std::move(endedBefore_);
  // Moving from an optional leaves it engaged, so without the reset the next call would hand over
  // an emptied session again.
  endedBefore_.reset();
  return ended;
}

std::optional<SessionTracker::CutShort> SessionTracker::takeCutShort() {
  std::optional<CutShort> cut = std::move(cutShort_);
  cutShort_.reset();
  return cut;
}

}  // namespace league
