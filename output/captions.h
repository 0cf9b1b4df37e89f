// Timed full-screen captions on the race page: the running order and its
// variants, the fastest laps, the speed traps and the finishing order. A
// caption runs in pages of 8 rows, each 6 s on air, paged by the tick count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "text/text.h"

namespace velmora {

constexpr int kCaptionRowsPerPage = 8;
constexpr float kCaptionPageMs = 6000.0f;


// What the captions keep from update to update, and what the page composed
// last asks of the state (session flow's applyCaptionChanges writes it: the
// composers only read the state).
struct CaptionMemory {
  // The speed trap's scratch lists, and its last sort remembered by its input.
  std::vector<std::uint32_t> position;
  std::vector<float> keys;
  std::vector<std::uint32_t> lastPosition;
  std::vector<float> lastKeys;
  std::vector<std::uint32_t> lastOrder;
  int lastLine = -1;

  // ---- asked of the state by the last page ----
  // The caption's page on air, 0 once it is over.
  bool captionActiveAsked = false;
  std::int32_t captionActive = 0;
  bool finishCaptionActiveAsked = false;
  std::int32_t finishCaptionActive = 0;
  // The table by best lap: its first byBestLapCount rows (0: none asked) in
  // order of best lap. Where they are in order already nothing moves;
  // otherwise byBestLap holds the indexes in the state's table in that order.
  std::uint8_t byBestLap[kPlaceRows];
  int byBestLapCount = 0;
  bool byBestLapMoved = false;
  // The index in the state's table of the k-th row by best lap (from 0).
  int bestLapRow(int k) const { return byBestLapMoved && k < byBestLapCount ? byBestLap[k] : k; }
  // The driver list's speed order, left pending (see BroadcastState::driverOrder).
  bool driverOrderAsked = false;
  bool driverOrderPending = false;
  std::vector<std::uint32_t> driverOrder;

  // Forgets what the page before asked; the caches stay.
  void clearAsks() {
    captionActiveAsked = finishCaptionActiveAsked = driverOrderAsked = false;
    byBestLapCount = 0;
    byBestLapMoved = false;
  }
};

struct FieldView;
// Pages the running caption of `captionKind` onto the page, and asks to stop
// it once its last page has been on air.
void composeStandingsCaption(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             CaptionMemory& memory, text::Appender& page);
// The branch of composeStandingsCaption for kinds above 99.
void composeSpeedRanking(const BroadcastState& state, const HostScoring& scoring, CaptionMemory& memory,
                         text::Appender& page);
// The finishing-order caption started when the race is over.
void composeFinishCaption(const BroadcastState& state, const HostScoring& scoring, CaptionMemory& memory,
                          text::Appender& page);
// The header record of the current kind with the page's row count.
void appendCaptionHeader(const BroadcastState& state, text::Appender& page, int rowCount);

// The latest result with exactly these names (the last one added); empty
// names and 400000 if none.
QualifyingResult findQualifyingResult(const BroadcastState& state, const char* driverName,
                                      const char* vehicleName);
// The order of the table by best lap's first `count` rows by best lap (no
// lap counts as 400000) into memory.byBestLap; equal laps keep their order.
void sortByBestLap(const BroadcastState& state, int count, CaptionMemory& memory);
// The driver list's order by the top speed over the line of kinds 100 to 102,
// into memory.driverOrder (the entries stay where they are and the list
// reads in the order once applied; see BroadcastState::driverOrder).
void orderBySpeed(const BroadcastState& state, CaptionKind kind, CaptionMemory& memory);

}  // namespace velmora
