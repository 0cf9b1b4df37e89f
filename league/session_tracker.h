// Follows the field feed snapshot by snapshot and tells when a session ends:
// the chequered flag and the last car in, or the session over. A session that
// stops any other way (the host quits, the next session begins without the
// end of this one seen) was cut short and has no results.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "league/results.h"
#include "page_parser/field_feed.h"

namespace league {

using WallClock = std::chrono::system_clock;

// "2027-01-04T17:42:33+01:00" and "2027-01-04_174233", in local time.
std::string isoLocalTime(WallClock::time_point at);
std::string fileStampLocal(WallClock::time_point at);

class SessionTracker {
 public:
  struct Ended {
    SessionRecord record;
    std::string why;  // "the chequered flag and the last car in", "the session is over"
  };
  struct CutShort {
    std::string session;  // "race at Velmora Park"
    std::string why;
  };

  // Each whole snapshot, in order; `at` is when it was written.
  std::optional<Ended> update(const page_parser::FieldFeed& feed, WallClock::time_point at);
  // The feed went away (the plug-in shut down): the session under way, if
  // its end was not seen, was cut short; one that was over with cars still
  // coming in ends with its last snapshot.
  std::optional<CutShort> feedGone(std::optional<Ended>* ended = nullptr);
  // A session cut short because the next one began; taken once.
  std::optional<CutShort> takeCutShort();
  // A session that was over, with cars still coming in, when the next one
  // began: it ends with its last snapshot. Taken once.
  std::optional<Ended> takeEndedBefore();

  // The session under way (its end not seen yet), for the live standings.
  const SessionRecord* current() const { return active_ && !ended_ ? &record_ : nullptr; }
  bool sessionEnded() const { return active_ && ended_; }
  // The session under way or just ended; null before the first snapshot and after the feed went.
  const SessionRecord* record() const { return active_ ? &record_ : nullptr; }

 private:
  bool startsNewSession(const page_parser::FieldFeed& feed) const;
  std::string label() const;

  bool active_ = false;
  bool ended_ = false;
  SessionRecord record_;
  float lastSessionTime_ = 0.0f;
  std::uint32_t lastUpdateCount_ = 0;
  std::map<int, int> grid_;  // host slot -> place before the start
  bool over_ = false;        // the session-over phase seen, cars still coming in
  std::optional<CutShort> cutShort_;
  std::optional<Ended> endedBefore_;
};

}  // namespace league
