// The timing tower of practice, qualifying, warm-up and test day ("TB" best
// laps, "TL" live splits) and the focus page ("Q") that follows one car.
#include "output/practice_pages.h"

#include <algorithm>
#include <cmath>

#include "output/formatters.h"
#include "output/timing_tower.h"
#include "state/broadcast_state.h"
#include "state/lap_tracking.h"
#include "support/text.h"

namespace {

constexpr std::size_t kHeaderScratch = 200;
constexpr std::size_t kRowsScratch = 1000;  // all rows: at most 999 characters
constexpr std::size_t kRowScratch = 500;
constexpr std::size_t kFocusScratch = 2000;
constexpr int kTestDaySessionRows = 2;

NumberText milliseconds(double seconds) { return fixedText(seconds * 1000.0); }

bool hasBestLap(float bestLap) { return bestLap > 0 && bestLap != kNoTime; }

// The header record: "%s;%d;%.1f;%.1f;" and the session clock, which brings
// its own ";". False when it does not fit its buffer.
bool formatMonitorHeader(char* header, const char* kind, long long rowCount, const HostScoring& scoring) {
  char clock[64];
  formatTimeRemaining(clock, sizeof clock, scoring);
  header[0] = '\0';
  text::Appender out(header, kHeaderScratch);
  return out.appendf("%s;%lld;%s;%s;%s|", kind, rowCount, fixedText(scoring.trackTemp, 1).c_str(),
                     fixedText(scoring.ambientTemp, 1).c_str(), clock);
}

// Identity part of a monitor row.
void appendIdentity(text::Appender& row, int onTrack, int place, const ShortText& shortName, double shownBest) {
  row.appendf("%d;%d;%s;%s;", onTrack, place, shortName.c_str(), milliseconds(shownBest).c_str());
}

// The "TB" timing part: the gap (the literal "0" for the place-1 row), then the
// three sectors of the best lap; the stored sector 2 is cumulative.
void appendBestLapSectors(text::Appender& row, const TrackRecordEntry& r, const float* gap) {
  double sector1 = r.bestSector1;
  double sector2 = static_cast<double>(r.bestSector2) - r.bestSector1;
  double sector3 = static_cast<double>(r.bestLap) - r.bestSector2;
  if (gap) {
    row.appendf("%s;+;%s;+;%s;+;%s;", milliseconds(*gap).c_str(), milliseconds(sector1).c_str(),
                milliseconds(sector2).c_str(), milliseconds(sector3).c_str());
  } else {
    row.appendf("0;+;%s;+;%s;+;%s;", milliseconds(sector1).c_str(), milliseconds(sector2).c_str(),
                milliseconds(sector3).c_str());
  }
}

void appendClosing(text::Appender& row, int laps, float topSpeed) {
  row.appendf("%d;%s;|", laps, fixedText(topSpeed).c_str());
}

// A window row's gap: unsigned, 0 without a best lap of its own.
float windowGap(const TrackRecordEntry& leader, const TrackRecordEntry& r) {
  if (!hasBestLap(r.bestLap)) return 0.0f;
  return static_cast<float>(std::fabs(static_cast<double>(leader.bestLap) - r.bestLap));
}

enum class RowKind { Leader, Window };

struct MonitorContext {
  const BroadcastState& state;
  const HostScoring& scoring;
  bool liveSplits;
  const TrackRecordEntry& leader;
};

// Appends the monitor row of the car at vehicle index `index` to `rows`. A car
// without a driver record (not yet ingested) gets no row; a row too long for
// its buffer is dropped rather than cut inside a field.
void appendMonitorRow(text::Appender& rows, const MonitorContext& c, int index, RowKind kind) {
  const HostVehicleScoring& car = c.scoring.vehicles[index];
  const VehicleSlot& slot = c.state.slots[index];
  bool leaderRow = kind == RowKind::Leader;
  TrackRecordEntry r = leaderRow ? c.leader : findDriverRecord(c.state, car);
  if (r.slot == -1) return;

  ShortText name = leaderRow ? abbreviateName(r.driverName, sizeof r.driverName)
                             : abbreviateName(slot.driverName, sizeof slot.driverName);
  int laps = leaderRow ? r.laps : slot.lapsCompleted;

  char buffer[kRowScratch] = {};
  text::Appender row(buffer, sizeof buffer);
  appendIdentity(row, isOnTrack(c.scoring, index), slot.place, name, car.bestLap > 0 ? r.bestLap : 0.0f);
  if (c.liveSplits) {
    appendRowSplits(row, c.state, r, c.scoring);
  } else if (leaderRow) {
    appendBestLapSectors(row, r, nullptr);
  } else {
    float gap = windowGap(c.leader, r);
    appendBestLapSectors(row, r, &gap);
  }
  appendClosing(row, laps, r.lineTopSpeed[0]);
  if (!row.full()) rows.append(buffer);
}

// The track record as the second row of the test-day tower.
void appendRecordRow(text::Appender& rows, const BroadcastState& state, int onTrack) {
  const TrackRecordEntry& record = state.trackRecord;
  ShortText name = abbreviateName(record.driverName, sizeof record.driverName);
  char buffer[kRowScratch] = {};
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
                       const TrackRecordEntry& focus, bool testDay) {
  char clock[64];
  formatTimeRemaining(clock, sizeof clock, scoring);
  int flagSlot = isValidSlot(state.focusSlot) ? state.focusSlot : focus.slot;

  out.append("Q;");
  out.append(clock);
  out.append(sectorFlagText(scoring, state.slots[flagSlot].sector));
  int teamLength = static_cast<int>(text::boundedLength(focus.teamName, sizeof focus.teamName));
  out.appendf("%2d;%2d;%s;%.*s;%d;", static_cast<int>(focus.place), static_cast<int>(focus.slot),
              abbreviateName(focus.driverName, sizeof focus.driverName).c_str(), teamLength, focus.teamName,
              static_cast<int>(state.slots[focus.slot].sector));
  if (testDay) {
    appendTestDayFocusTiming(out, state, focus, scoring);
  } else {
    appendFocusTiming(out, state, focus, scoring);
  }
  out.append("|");
}

void composeFocus(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap, bool testDay) {
  if (cap == 0) return;
  page[0] = '\0';
  if (state.vehicleCount == 0 || currentCarCount(scoring) == 0) return;
  TrackRecordEntry focus = findFocusRecord(state, state.focusDriverName, state.focusVehicleName);
  // The record's slot also names the slot whose sector is shown.
  if (focus.slot == -1 || !isValidSlot(focus.slot)) return;
  if (!testDay && driverRecordInPlace(state, scoring, 1).slot == -1) return;

  text::Appender out(page, cap);
  appendFocusRecord(out, state, scoring, focus, testDay);
  char scratch[kFocusScratch];
  appendQualifyingList(out, scratch, sizeof scratch, state, scoring);
}

}  // namespace

void composeMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  if (cap == 0 || state.vehicleCount == 0 || currentCarCount(scoring) == 0) return;
  const char* kind = monitorPageKind(state);
  char header[kHeaderScratch];
  long long rowCount = static_cast<long long>(state.towerLastRow) - state.towerFirstRow + 2;
  if (!formatMonitorHeader(header, kind, rowCount, scoring)) return;

  char rowsBuffer[kRowsScratch] = {};
  text::Appender rows(rowsBuffer, sizeof rowsBuffer);
  int leaderIndex = carIndexInPlace(state, scoring, 1);
  if (leaderIndex >= 0) {
    TrackRecordEntry leader = findDriverRecord(state, scoring.vehicles[leaderIndex]);
    MonitorContext context{state, scoring, kind[1] == 'L', leader};
    appendMonitorRow(rows, context, leaderIndex, RowKind::Leader);
    // Places beyond this update's cars (a window left from a larger field) have no row.
    int first = state.towerFirstRow < 1 ? 1 : state.towerFirstRow;
    int last = std::min({state.towerLastRow, currentCarCount(scoring), kPlaceRows - 1});
    for (int p = first; p <= last && !rows.full(); ++p) {
      int index = carIndexInPlace(state, scoring, p);
      if (index >= 0) appendMonitorRow(rows, context, index, RowKind::Window);
    }
  }
  appendToPage(page, cap, header, rowsBuffer);
}

void composeTestDayMonitorPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  if (cap == 0 || state.vehicleCount == 0 || currentCarCount(scoring) == 0) return;
  char header[kHeaderScratch];
  if (!formatMonitorHeader(header, monitorPageKind(state), kTestDaySessionRows, scoring)) return;

  char rowsBuffer[kRowsScratch] = {};
  text::Appender rows(rowsBuffer, sizeof rowsBuffer);
  int leaderIndex = carIndexInPlace(state, scoring, 1);
  if (leaderIndex >= 0) {
    TrackRecordEntry leader = findDriverRecord(state, scoring.vehicles[leaderIndex]);
    MonitorContext context{state, scoring, false, leader};  // always the best-lap form
    appendMonitorRow(rows, context, leaderIndex, RowKind::Leader);
    appendRecordRow(rows, state, isOnTrack(scoring, leaderIndex));
  }
  appendToPage(page, cap, header, rowsBuffer);
}

void composeFocusPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  composeFocus(state, scoring, page, cap, false);
}

void composeTestDayFocusPage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  composeFocus(state, scoring, page, cap, true);
}
