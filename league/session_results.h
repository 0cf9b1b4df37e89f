// From field feed snapshots to classified results: the session tracker with
// the league's roster and rules, saying in words what became of each session.
// The overlay server (live) and velmora-results (from a recording) both go by it,
// so that both write the same files for the same session.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "league/league_folder.h"
#include "league/results.h"
#include "league/session_tracker.h"
#include "page_parser/field_feed.h"

namespace league {

class SessionResults {
 public:
  using Log = std::function<void(const std::string& line)>;

  // `folder` null: sessions are followed and told, none classified.
  SessionResults(const LeagueFolder* folder, Log log) : folder_(folder), log_(std::move(log)) {}

  // Each whole snapshot, in order. The classified results of the sessions that ended, each once.
  std::vector<SessionResult> update(const page_parser::FieldFeed& feed, WallClock::time_point at);
  // The feed is gone: a session under way was cut short (said in the log),
  // or, when it was over and cars were still coming in, it ends here.
  std::optional<SessionResult> feedGone();

  const SessionTracker& tracker() const { return tracker_; }

 private:
  void tellCut(const SessionTracker::CutShort& cut) const;
  std::optional<SessionResult> ended(const SessionTracker::Ended& ended) const;

  const LeagueFolder* folder_;
  Log log_;
  SessionTracker tracker_;
};

}  // namespace league
