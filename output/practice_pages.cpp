// The timing tower of practice, qualifying, warm-up and test day ("TB" best
// laps, "TL" live splits) and the focus page ("Q") that follows one car.
#include "output/practice_pages.h"

#include <algorithm>
#include <cmath>

#include "output/field_view_builder.h"
#include "output/formatters.h"
#include "output/timing_tower.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "text/text.h"

namespace velmora {

namespace {

constexpr std::size_t kHeaderScratch = 200;
constexpr std::size_t kRowsScratch = 1000;  // all rows: at most 999 characters
constexpr std::size_t kRowScratch = 500;
constexpr std::size_t kFocusScratch = 2000;
constexpr int kTestDaySessionRows = 2;

bool hasBestLap(float bestLap) { return bestLap > 0 && bestLap != kNoTime; }

// The header record: kind, row count, track and air temperature, then the
// session clock, which brings its own ";". False when it does not fit.
bool formatMonitorHeader(char* header, const char* kind, long long rowCount, const HostScoring& scoring) {
  char clock[64];
  formatTimeRemaining(clock, sizeof clock, scoring);
  header[0] = '\0';
  text::Appender out(header, kHeaderScratch);
  out.append(kind);
  out.appendChar(';');
  out.append(fixedText(static_cast<double>(rowCount)).c_str());
  out.appendChar(';');
  out.append(fixedText(scoring.trackTemp, 1).c_str());
  out.appendChar(';');
  out.append(fixedText(scoring.ambientTemp, 1).c_str());
  out.appendChar(';');
  out.append(clock);
  out.appendChar('|');
  return out.commit(0);
}

// Identity part of a monitor row.
void appendIdentity(text::Appender& row, bool onTrack, int place, const ShortText& shortName, double shownBest) {
  const std::size_t mark = row.length();
  row.appendInt(onTrack ? 1 : 0);
  row.appendChar(';');
  row.appendInt(place);
  row.appendChar(';');
  row.append(shortName.c_str());
  row.appendChar(';');
  appendWholeNumber(row, shownBest * 1000.0);
  row.appendChar(';');
  row.commit(mark);
}

// The "TB" timing part: the gap (the literal "0" for the place-1 row), then the
// three sectors of the best lap; the stored sector 2 is cumulative.
void appendBestLapSectors(text::Appender& row, const DriverEntry& r, const float* gap) {
  double sector1 = r.bestSector1;
  double sector2 = static_cast<double>(r.bestSector2) - r.bestSector1;
  double sector3 = static_cast<double>(r.bestLap) - r.bestSector2;
  const std::size_t mark = row.length();
  if (gap) {
    appendWholeNumber(row, *gap * 1000.0);
  } else {
    row.appendChar('0');
  }
  for (double sector : {sector1, sector2, sector3}) {
    row.append(";+;", 3);
    appendWholeNumber(row, sector * 1000.0);
  }
  row.appendChar(';');
  row.commit(mark);
}

void appendClosing(text::Appender& row, int laps, float topSpeed) {
  const std::size_t mark = row.length();
  row.appendInt(laps);
  row.appendChar(';');
  appendWholeNumber(row, topSpeed);
  row.append(";|", 2);
  row.commit(mark);
}

// A window row's gap: unsigned, 0 without a best lap of its own.
float windowGap(const DriverEntry& leader, const DriverEntry& r) {
  if (!hasBestLap(r.bestLap)) return 0.0f;
  return static_cast<float>(std::fabs(static_cast<double>(leader.bestLap) - r.bestLap));
}

enum class RowKind { Leader, Window };

// The leader's driver record, or the record of no driver (which gives no row).
const DriverEntry& leaderRecordOf(const FieldView& view, int leaderIndex) {
  static const DriverEntry none = defaultDriverRecord();
  const DriverEntry* record = view.cars[leaderIndex].record;
  return record ? *record : none;
}

struct MonitorContext {
  const BroadcastState& state;
  const HostScoring& scoring;
  const FieldView& view;
  bool liveSplits;
  const DriverEntry& leader;
};

// Appends the monitor row of the car at vehicle index `index` to `rows`. A car
// without a driver record (not yet ingested) gets no row; a row too long for
// its buffer is dropped rather than cut inside a field.
void appendMonitorRow(text::Appender& rows, const MonitorContext& c, int index, RowKind kind) {
  const HostVehicleScoring& car = c.scoring.vehicles[index];
  const VehicleSlot& slot = c.state.slots[index];
  const CarView& seen = c.view.cars[index];
  bool leaderRow = kind == RowKind::Leader;
  if (!leaderRow && !seen.record) return;
  const DriverEntry& r = leaderRow ? c.leader : *seen.record;
  if (r.slot == -1) return;

  // The leader's row is made only with the leader's own record.
  const ShortText& name = leaderRow ? seen.recordShortName : seen.shortName;
  int laps = leaderRow ? r.laps : slot.lapsCompleted;

  char buffer[kRowScratch];
  buffer[0] = '\0';
  text::Appender row(buffer, sizeof buffer);
  appendIdentity(row, isOnTrack(c.scoring, index), slot.place, name, car.bestLap > 0 ? r.bestLap : 0.0f);
  if (c.liveSplits) {
    appendRowSplits(row, c.state, r, c.scoring, c.view);
  } else if (leaderRow) {
    appendBestLapSectors(row, r, nullptr);
  } else {
    float gap = windowGap(c.leader, r);
    appendBestLapSectors(row, r, &gap);
  }
  appendClosing(row, laps, r.lineTopSpeed[0]);
  if (!row.full()) rows.append(buffer, row.length());
}

// The track record as the second row of the test-day tower.
void appendRecordRow(text::Appender& rows, const BroadcastState& state, bool onTrack) {
  const DriverEntry& record = state.trackRecord;
  ShortText name = abbreviateName(record.driverName, sizeof record.driverName);
  char buffer[kRowScratch];
  buffer[0] = '\0';
  text::Appender row(buffer, sizeof buffer);
  appendIdentity(row, onTrack, 2, name, record.bestLap);
  appendBestLapSectors(row, record, nullptr);
  appendClosing(row, record.laps, record.lineTopSpeed[0]);
  if (!row.full()) rows.append(buffer);
}

void appendToPage(char* page, std::size_t cap, const char* header, const char* rows) {
  text::Appender out(page, cap);
  if (out.append(header)) out.append(rows);
}

// The opening of the "Q" page up to and including the timing block.
void appendFocusRecord(text::Appender& out, const BroadcastState& state, const HostScoring& scoring,
                       const FieldView& view, const DriverEntry& focus, bool testDay) {
  char clock[64];
  formatTimeRemaining(clock, sizeof clock, scoring);
  int flagSlot = isValidSlot(state.focusSlot) ? state.focusSlot : focus.slot;

  out.append("Q;");
  out.append(clock);
  out.append(sectorFlagText(scoring, state.slots[flagSlot].sector));
  {
    const std::size_t mark = out.length();
    out.appendInt(focus.place, 2);
    out.appendChar(';');
    out.appendInt(focus.slot, 2);
    out.appendChar(';');
    out.append(abbreviateName(focus.driverName, sizeof focus.driverName).c_str());
    out.appendChar(';');
    out.append(focus.teamName, text::boundedLength(focus.teamName, sizeof focus.teamName));
    out.appendChar(';');
    out.appendInt(state.slots[focus.slot].sector);
    out.appendChar(';');
    out.commit(mark);
  }
  if (testDay) {
    appendTestDayFocusTiming(out, state, focus, scoring);
  } else {
    appendFocusTiming(out, state, focus, scoring, view);
  }
  out.append("|");
}

void composeFocus(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                  PracticePageMemory& memory, char* page, std::size_t cap, bool testDay) {
  if (cap == 0) return;
  page[0] = '\0';
  if (state.vehicleCount == 0 || view.carCount == 0) return;
  // The focus car's entry is the focus slot's, when the names agree (the
  // names are what the page finds it by); else the list is searched.
  const DriverEntry* focus = nullptr;
  if (isValidSlot(state.focusSlot) && state.focusSlot < view.carCount) {
    const DriverEntry* candidate = view.cars[state.focusSlot].record;
    if (candidate && holdsNames(*candidate, state.focusDriverName, state.focusVehicleName)) focus = candidate;
  }
  if (!focus) focus = findFocusRecordIn(state, state.focusDriverName, state.focusVehicleName);
  // The record's slot also names the slot whose sector is shown.
  if (!focus || focus->slot == -1 || !isValidSlot(focus->slot)) return;
  const DriverEntry* leader = view.recordInPlace(1);
  if (!testDay && (!leader || leader->slot == -1)) return;

  text::Appender out(page, cap);
  appendFocusRecord(out, state, scoring, view, *focus, testDay);
  char scratch[kFocusScratch];
  appendQualifyingList(out, scratch, sizeof scratch, state, scoring, view, memory.qualifyingList);
}

}  // namespace

namespace {

// The monitor page: the header, the leader's row, then the tower window's
// rows (a session's) or the track record's row (a test day's, whose rows are
// always in the best-lap form).
void composeMonitor(const BroadcastState& state, const HostScoring& scoring, const FieldView& view, char* page,
                    std::size_t cap, bool testDay) {
  if (cap == 0 || state.vehicleCount == 0 || view.carCount == 0) return;
  const char* kind = monitorPageKind(state);
  char header[kHeaderScratch];
  long long rowCount =
      testDay ? kTestDaySessionRows : static_cast<long long>(state.towerLastRow) - state.towerFirstRow + 2;
  if (!formatMonitorHeader(header, kind, rowCount, scoring)) return;

  char rowsBuffer[kRowsScratch];
  rowsBuffer[0] = '\0';
  text::Appender rows(rowsBuffer, sizeof rowsBuffer);
  int leaderIndex = view.carInPlace[1];
  if (leaderIndex >= 0) {
    const DriverEntry& leader = leaderRecordOf(view, leaderIndex);
    MonitorContext context{state, scoring, view, !testDay && kind[1] == 'L', leader};
    appendMonitorRow(rows, context, leaderIndex, RowKind::Leader);
    if (testDay) {
      appendRecordRow(rows, state, isOnTrack(scoring, leaderIndex));
    } else {
      // Places beyond this update's cars (a window left from a larger field) have no row.
      int first = state.towerFirstRow < 1 ? 1 : state.towerFirstRow;
      int last = std::min({state.towerLastRow, view.carCount, kPlaceRows - 1});
      for (int p = first; p <= last && !rows.full(); ++p) {
        int index = view.carInPlace[p];
        if (index >= 0) appendMonitorRow(rows, context, index, RowKind::Window);
      }
    }
  }
  appendToPage(page, cap, header, rowsBuffer);
}

}  // namespace

void composeMonitorPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                        PracticePageMemory&, char* page, std::size_t cap) {
  composeMonitor(state, scoring, view, page, cap, false);
}

void composeTestDayMonitorPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               PracticePageMemory&, char* page, std::size_t cap) {
  composeMonitor(state, scoring, view, page, cap, true);
}

void composeFocusPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                      PracticePageMemory& memory, char* page,
                      std::size_t cap) {
  composeFocus(state, scoring, view, memory, page, cap, false);
}

void composeTestDayFocusPage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             PracticePageMemory& memory,
                             char* page, std::size_t cap) {
  composeFocus(state, scoring, view, memory, page, cap, true);
}

}  // namespace velmora

