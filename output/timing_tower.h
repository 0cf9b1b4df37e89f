// Timing blocks of the practice and qualifying pages, the driver-record
// lookup they start from, and the small helpers the monitor and focus pages
// share. Every block appends to a page through a bounded appender.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_api/host_records.h"
#include "output/formatters.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "text/text.h"

namespace velmora {

struct FieldView;

// The text of one "CQ" row, kept for the values it was made from.
struct QualifyingRowMemo {
  bool made = false;
  int place = 0;
  char code[sizeof(ShortText::text)] = {};
  bool fresh = false;
  std::uint32_t bestBits = 0;
  std::uint32_t leaderBits = 0;
  // Two numbers of fixedText's length and a few short fields at most.
  char text[2 * sizeof(NumberText) + 32] = {};
  std::size_t length = 0;

  static std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  bool holds(int p, const ShortText& c, bool f, float best, float leaderBest) const {
    return made && place == p && fresh == f && bestBits == bitsOf(best) && leaderBits == bitsOf(leaderBest) &&
           std::memcmp(code, c.text, sizeof code) == 0;
  }
  void make(int p, const ShortText& c, bool f, float best, float leaderBest) {
    text::RowWriter row(text, sizeof text);
    row.putInt(p);
    row.putChar(';');
    row.put(c.c_str());
    row.put(f ? ";1;" : ";0;", 3);
    writeWholeNumber(row, best * 1000.0);
    row.putChar(';');
    writeDifferenceMs(row, best, leaderBest);
    row.putChar('|');
    length = row.size();
    place = p;
    std::memcpy(code, c.text, sizeof code);
    fresh = f;
    bestBits = bitsOf(best);
    leaderBits = bitsOf(leaderBest);
    made = true;
  }
};

// One made row per place of the qualifying list: what the list keeps from
// update to update.
struct QualifyingListMemory {
  QualifyingRowMemo rows[kPlaceRows];
};

// ---- timing blocks ----

// The live split block of a "TL" tower row (7 fields).
void appendRowSplits(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                     const HostScoring& scoring, const FieldView& view);
// The focus car's timing block against the car in place 1 (11 fields).
void appendFocusTiming(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                       const HostScoring& scoring, const FieldView& view);
// The same block on test day, against the track record or the car itself.
void appendTestDayFocusTiming(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                              const HostScoring& scoring);

// ---- page helpers ----

// "TL" when monitorSubMode is not 0, else "TB".
const char* monitorPageKind(const BroadcastState& state);
// 1 when the car at `index` is not in the pits; 0 in the pits or for an index
// that names no car of this update.
bool isOnTrack(const HostScoring& scoring, int index);
// The focus page's flag: "I", "S" or "Y" (no separator of their own) or "K;".
const char* sectorFlagText(const HostScoring& scoring, int sector);
// 1 while a best lap set on the lap completed last is in its first 6 seconds.
bool isFreshBest(const DriverEntry& record);
// Appends the "CQ" record of every car in place order, cut at a row boundary
// when the page is full. `scratch` holds one row at a time.
void appendQualifyingList(text::Appender& page, char* scratch, std::size_t scratchCap,
                          const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                          QualifyingListMemory& memory);

}  // namespace velmora
