// The race page: progress, focus car, intervals, start lights, fastest lap,
// pit stop, lap comparison, winner, and captions or the lap chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_api/host_records.h"
#include "output/captions.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace velmora {

constexpr std::size_t kPageBufferSize = 2000;  // the page holds at most 1,999 characters
constexpr std::size_t kHeaderBufferSize = 1500;

struct FieldView;

// The text of one lap-chart row, kept for the values it was made from.
struct LapChartRowMemo {
  bool made = false;
  int row = 0;
  char code[sizeof(ShortText::text)] = {};
  int values[4] = {};
  char text[128] = {};
  std::size_t length = 0;

  bool holds(int r, const ShortText& c, const int (&v)[4]) const {
    return made && row == r && std::memcmp(values, v, sizeof values) == 0 &&
           std::memcmp(code, c.text, sizeof code) == 0;
  }
  void make(int r, const ShortText& c, const int (&v)[4]) {
    text::RowWriter out(text, sizeof text);
    out.putInt(r + 1, 2, true);
    out.putChar(';');
    out.put(c.c_str());
    out.putChar(';');
    for (int value : v) {
      out.putInt(value);
      out.putChar(';');
    }
    out.putChar('|');
    length = out.size();
    row = r;
    std::memcpy(code, c.text, sizeof code);
    std::memcpy(values, v, sizeof values);
    made = true;
  }
};

// The gaps the interval records compare against: the gap to the car ahead
// (and of the car behind) at the sector line before, by the car it was taken for.
struct RaceIntervals {
  std::int32_t slotAhead = -1;
  std::int32_t slotBehind = -1;
  float refAhead = 0;
  float refBehind = 0;
};

// What the race page keeps from update to update: the interval references,
// one made row per lap-chart row, and the captions' memory.
struct RacePageMemory {
  RaceIntervals intervals;
  LapChartRowMemo lapChartRows[kPlaceRows];
  CaptionMemory captions;
};

// The race page from the update's field view. Reads the state only; what the
// captions ask of the state is left in memory.captions.
void composeRacePage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                     RacePageMemory& memory, char* page, std::size_t cap);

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
int appendLapChartRows(const BroadcastState& state, const LapChart& chart, text::Appender& page,
                       const FieldView& view, RacePageMemory& memory);

}  // namespace velmora
