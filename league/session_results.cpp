#include "league/session_results.h"

namespace league {

void SessionResults::tellCut(const SessionTracker::CutShort& cut) const {
  log_("no results for the " + cut.session + ": it was cut short (" + cut.why + ")");
}

std::optional<SessionResult> SessionResults::update(const page_parser::FieldFeed& feed, WallClock::time_point at) {
  std::optional<SessionTracker::Ended> ended = tracker_.update(feed, at);
  if (auto cut = tracker_.takeCutShort()) tellCut(*cut);
  if (!ended) return std::nullopt;
  std::string session = sessionTypeName(ended->record.sessionType) + " at " + ended->record.track;
  if (!folder_) {
    log_(session + " ended (" + ended->why + "); start with --league DIR to keep its results");
    return std::nullopt;
  }
  log_(session + " ended (" + ended->why + "); writing its results");
  return classify(ended->record, folder_->roster(), folder_->rules());
}

void SessionResults::feedGone() {
  if (auto cut = tracker_.feedGone()) tellCut(*cut);
}

}  // namespace league
