/*
 * Passes each snapshot to the tracker and turns what it reports into log lines and classified
 * results. Ended sessions go through ended(), which classifies only when there is a league folder;
 * sessions cut short are logged and give no result.
 */
#include "league/session_results.h"

namespace league {

void SessionResults::tellCut(const SessionTracker::CutShort& cut) const {
  log_("no results for the " + cut.session + ": it was cut short (" + cut.why + ")");
}

std::optional<SessionResult> SessionResults::ended(const SessionTracker::Ended& ended) const {
  std::string session = sessionTypeName(ended.record.sessionType) + " at " + ended.record.track;
  if (!folder_) {
    log_(session + " ended (" + ended.why + "); start with --league DIR to keep its results");
    return std::nullopt;
  }
  log_(session + " ended (" + ended.why + "); writing its results");
  return classify(ended.record, folder_->roster(), folder_->rules());
}

// The tracker's update runs first because it fills what the two take calls empty. One snapshot can
// give two results, the session it displaced coming before its own.
std::vector<SessionResult> SessionResults::update(const page_parser::FieldFeed& feed, WallClock::time_point at) {
  std::optional<SessionTracker::Ended> now = tracker_.update(feed, at);
  std::vector<SessionResult> results;
  if (auto before = tracker_.takeEndedBefore()) {
    if (auto result = ended(*before)) results.push_back(std::move(*result));
  }
  if (auto cut = tracker_.takeCutShort()) tellCut(*cut);
  if (now) {
    if (auto result = ended(*now)) results.push_back(std::move(*result));
  }
  return results;
}

std::optional<SessionResult> SessionResults::feedGone() {
  std::optional<SessionTracker::Ended> last;
  if (auto cut = tracker_.feedGone(&last)) tellCut(*cut);
  return last ? ended(*last) : std::nullopt;
}

}  // namespace league
