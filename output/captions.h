// Timed full-screen captions on the race page: the running order and its
// variants, the fastest laps, the speed traps and the finishing order. A
// caption runs in pages of 8 rows, each 6 s on air, paged by the tick count.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "support/text.h"

constexpr int kCaptionRowsPerPage = 8;
constexpr float kCaptionPageMs = 6000.0f;


// Pages, stops and writes the running caption of `captionKind` onto the page.
void composeStandingsCaption(BroadcastState& state, const HostScoring& scoring, text::Appender& page);
struct FieldView;
// The same with the names of the update's field view.
void composeStandingsCaption(BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             text::Appender& page);
// The branch of composeStandingsCaption for kinds above 99.
void composeSpeedRanking(BroadcastState& state, const HostScoring& scoring, text::Appender& page);
// The finishing-order caption started when the race is over.
void composeFinishCaption(BroadcastState& state, const HostScoring& scoring, text::Appender& page);
// The header record of the current kind with the page's row count.
void appendCaptionHeader(const BroadcastState& state, text::Appender& page, int rowCount);

// The latest result with exactly these names (the last one added); empty
// names and 400000 if none.
QualifyingResult findQualifyingResult(const BroadcastState& state, const char* driverName,
                                      const char* vehicleName);
// Sorts the first `count` rows of bestByIndex by best lap (no lap counts as 400000).
void sortByBestLap(BroadcastState& state, int count);
// Sorts the driver list by the top speed over the line of kinds 100 to 102.
void sortBySpeed(BroadcastState& state, int kind);
// The same order, left pending (the entries stay where they are and the list
// reads in the order; see BroadcastState::driverOrder).
void orderBySpeed(BroadcastState& state, int kind);

// Length of a text member read no further than its array's end, for "%.*s".
template <std::size_t N>
int memberLength(const char (&member)[N]) {
  return static_cast<int>(text::boundedLength(member, N));
}
