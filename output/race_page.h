// The race page: progress, focus car, intervals, start lights, fastest lap,
// pit stop, lap comparison, winner, and captions or the lap chart.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "support/text.h"

constexpr std::size_t kPageBufferSize = 2000;  // the page holds at most 1,999 characters
constexpr std::size_t kHeaderBufferSize = 1500;

struct FieldView;

void composeRacePage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap);
// The same from the update's field view (the form above makes its own).
void composeRacePageWithView(BroadcastState& state, const HostScoring& scoring, const FieldView& view, char* page,
                             std::size_t cap);

// The focus car's split against its best lap at the sector it is in: two fields.
void formatSectorSplit(char* buf, std::size_t cap, const VehicleSlot& slot);

// The cars of the lap chart: snapshots of the cars on the leader's lap.
struct LapChart {
  LapEntry entries[kPlaceRows];
  int count;
};

// Lists, in place order, the lap-table rows on lap `laps` of running cars
// with a lap time.
void selectLapChart(const BroadcastState& state, const HostScoring& scoring, int laps, LapChart* chart);
// Appends one row per listed car until a row no longer fits; returns the rows written.
int appendLapChartRows(const BroadcastState& state, const LapChart& chart, text::Appender& page);
// The same with the driver codes of the field view (null: made per row).
int appendLapChartRows(const BroadcastState& state, const LapChart& chart, text::Appender& page,
                       const FieldView* view);
