#include "output/timing_tower.h"

#include <charconv>
#include <cstring>

#include "output/field_view_builder.h"
#include "output/formatters.h"
#include "state/field_queries.h"

namespace velmora {

namespace {

// One field formatter's output: a signed millisecond value of any float
// stays far below this.
constexpr std::size_t kFieldScratch = 128;

// Three speeds, km/h, with `places` decimals.
void appendSpeeds(text::Appender& out, float a, float b, float c, int places) {
  const std::size_t mark = out.length();
  for (float speed : {a, b, c}) {
    out.append(fixedText(speed, places).c_str());
    out.appendChar(';');
  }
  out.commit(mark);
}

// The formatters of the timing blocks, each appending its field(s) to `out`.
class FieldWriter {
 public:
  explicit FieldWriter(text::Appender& out) : out_(out) {}
  void ms(float t) { appendMilliseconds(out_, t); }
  void diff(float a, float b) { appendDifferenceMs(out_, a, b); }
  void gap(float a, float b) { appendSignedGap(out_, a, b); }
  void against(float a, float b) { appendTimeAgainst(out_, a, b); }

 private:
  text::Appender& out_;
};

const DriverEntry& recordOrDefault(const DriverEntry* record) {
  static const DriverEntry none = defaultDriverRecord();
  return record ? *record : none;
}

// The leader's slot when there is no car in place 1: no best lap, no sectors.
const VehicleSlot& slotWithoutTimes() {
  static const VehicleSlot slot = [] {
    VehicleSlot s{};
    s.bestLap = s.lastLap = kNoTime;
    s.bestLapSector1 = s.bestLapSector2 = kNoTime;
    s.currentSector1 = s.currentSector2 = kNoTime;
    return s;
  }();
  return slot;
}

// The 11-field block shared by both focus variants; `sector1First` and
// `sector1Second` are the references of a car that has just completed a lap.
void appendFocusBlock(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                      const DriverEntry& ref, const ShortText& refName, float sector1First,
                      float sector1Second) {
  out.append(refName.c_str());
  out.append(";");
  const std::size_t mark = out.length();
  appendWholeNumber(out, e.currentLapMs);
  out.appendChar(';');
  out.commit(mark);

  FieldWriter field(out);
  if (e.currentLapMs == 0) {
    // Lap clock held at 0 (in the pits): the best laps, speeds as whole numbers.
    field.ms(ref.bestLap);
    field.ms(e.bestLap);
    field.gap(e.bestLap, ref.bestLap);
    field.gap(e.lastLap, state.leaderHalfLapBest);
    appendSpeeds(out, ref.lineTopSpeed[1], ref.lineTopSpeed[0], e.lineSpeed[0], 0);
  } else if (e.sector == 2) {
    field.ms(ref.bestSector2);
    field.ms(e.currentSector1);
    field.gap(e.currentSector1, ref.bestSector1);
    field.gap(e.currentSector1, e.bestSector1);
    appendSpeeds(out, ref.lineTopSpeed[2], ref.lineTopSpeed[1], e.lineSpeed[1], 1);
  } else if (e.sector == 0) {
    field.ms(ref.bestLap);
    field.ms(e.currentSector2);
    field.gap(e.currentSector2, ref.bestSector2);
    field.gap(e.currentSector2, e.bestSector2);
    appendSpeeds(out, ref.lineTopSpeed[0], ref.lineTopSpeed[2], e.lineSpeed[2], 1);
  } else if (e.sector == 1) {
    field.ms(ref.bestSector1);
    field.ms(e.lastLap);
    field.gap(e.lastLap, sector1First);
    field.gap(e.lastLap, sector1Second);
    appendSpeeds(out, ref.lineTopSpeed[1], ref.bestLapLineSpeed[0], e.lineSpeed[0], 1);
  } else {
    field.ms(ref.bestLap);
    field.ms(e.lastLap);
    field.gap(e.lastLap, ref.bestLap);
    field.gap(e.lastLap, e.bestLapAtSector2);
    appendSpeeds(out, ref.lineTopSpeed[0], ref.bestLapLineSpeed[0], e.lineTopSpeed[0], 1);
  }
}

}  // namespace

// ---------------------------------------------------------------- timing blocks

void appendRowSplits(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                     const HostScoring& scoring, const FieldView& view) {
  int leader = view.carInPlace[1];
  const VehicleSlot& s = leader >= 0 ? state.slots[leader] : slotWithoutTimes();
  const DriverEntry& le = recordOrDefault(leader >= 0 ? view.cars[leader].record : nullptr);
  float leaderHostBest = leader >= 0 ? scoring.vehicles[leader].bestLap : kNoTime;

  FieldWriter field(out);
  int d = e.slot;
  // A record whose slot names no car of this update has no splits to show.
  if (!isCurrentCar(scoring, d) || e.inPits || e.lapMarker == e.laps) {
    field.diff(e.bestLap, le.bestLap);
    out.append("+;000;+;000;+;000;");
    return;
  }
  const HostVehicleScoring& v = scoring.vehicles[d];
  float c1 = state.slots[d].currentSector1;
  float c2 = state.slots[d].currentSector2;
  if (c1 > 0 && c2 <= 0) {  // in sector 2
    field.diff(v.currentSector1, s.bestLapSector1);
    field.against(v.currentSector1, s.bestLapSector1);
    out.append("+;00;+;00;");
  } else if (c1 > 0 && c2 > 0) {  // in the last sector
    field.diff(v.currentSector2, s.bestLapSector2);
    field.against(v.currentSector1, s.bestLapSector1);
    field.against(v.currentSector2 - v.currentSector1, s.bestLapSector2 - s.bestLapSector1);
    out.append("+;00;");
  } else if (c1 < 0) {  // no sector-1 time yet in this lap: the last lap
    field.diff(v.lastLap, leaderHostBest);
    field.against(v.lastSector1, s.bestLapSector1);
    field.against(v.lastSector2 - v.lastSector1, s.bestLapSector2 - s.bestLapSector1);
    field.against(v.lastLap - v.lastSector2, s.bestLap - s.bestLapSector2);
  } else {
    field.diff(e.bestLap, le.bestLap);
    out.append("+;000;+;000;+;000;");
  }
}

void appendFocusTiming(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                       const HostScoring&, const FieldView& view) {
  int leader = view.carInPlace[1];
  const DriverEntry* leaderRecord = leader >= 0 ? view.cars[leader].record : nullptr;
  const DriverEntry& ref = recordOrDefault(leaderRecord);
  float first = ref.bestLap;
  float second = e.bestLap;
  if (e.place == 1) {
    // The leader is compared with the best it held before this lap.
    first = (e.placeAtSector2 == 1 && e.bestLapAtSector2 > 0) ? ref.bestLapAtSector2 : state.leaderHalfLapBest;
    second = e.bestLapAtSector2;
  }
  ShortText refName =
      leaderRecord ? view.cars[leader].recordShortName : abbreviateName(ref.driverName, sizeof ref.driverName);
  appendFocusBlock(out, state, e, ref, refName, first, second);
}

void appendTestDayFocusTiming(text::Appender& out, const BroadcastState& state, const DriverEntry& e,
                              const HostScoring&) {
  const DriverEntry& record = state.trackRecord;
  bool againstRecord = state.recordBestTime < e.bestLap && record.bestLap != kNoTime && record.bestLap > 0;
  const DriverEntry& ref = againstRecord ? record : e;
  float first = (ref.bestLap < e.bestLap && ref.bestLap != kNoTime) ? ref.bestLap : e.bestLapAtSector2;
  appendFocusBlock(out, state, e, ref, abbreviateName(ref.driverName, sizeof ref.driverName), first,
                   e.bestLapAtSector2);
}

// ---------------------------------------------------------------- page helpers

const char* monitorPageKind(const BroadcastState& state) { return state.monitorSubMode != 0 ? "TL" : "TB"; }

bool isOnTrack(const HostScoring& scoring, int index) {
  if (index < 0 || index >= currentCarCount(scoring)) return false;
  return scoring.vehicles[index].inPits != 1;
}

const char* sectorFlagText(const HostScoring& scoring, int sector) {
  if (scoring.gamePhase == kPhaseCountdown) return "I";
  if (scoring.gamePhase == kPhaseFullCourseYellow) return "S";
  // A car in sector 1 is warned of sector 2, any other of sector 3.
  if (sector == 1 && scoring.sectorYellow[1] == 1) return "Y";
  if (sector != 1 && scoring.sectorYellow[2] == 1) return "Y";
  return "K;";
}

bool isFreshBest(const DriverEntry& record) {
  bool setOnLastLap = record.laps == record.bestLapLap;
  bool hasBest = record.bestLap > 0 && record.bestLap != kNoTime;
  bool earlyInNextLap = record.currentLapMs > 0 && record.currentLapMs < 6000;
  return setOnLastLap && hasBest && earlyInNextLap;
}

void appendQualifyingList(text::Appender& page, char* /*scratch*/, std::size_t scratchCap,
                          const BroadcastState&, const HostScoring& scoring, const FieldView& view,
                          QualifyingListMemory& memory) {
  int count = view.carCount;
  if (count == 0 || scratchCap == 0) return;
  const DriverEntry* leader = view.recordInPlace(1);
  if (!leader || leader->slot == -1) return;
  {
    const std::size_t mark = page.length();
    page.append("CQ;", 3);
    page.appendInt(scoring.vehicleCount);
    page.append(";|", 2);
    if (!page.commit(mark)) return;
  }

  int lastPlace = count < kPlaceRows - 1 ? count : kPlaceRows - 1;
  for (int p = 1; p <= lastPlace; ++p) {
    int index = view.carInPlace[p];
    const DriverEntry* found = index < 0 ? nullptr : view.cars[index].record;
    if (!found || found->slot == -1) continue;  // no record: no row, later rows keep their places
    const DriverEntry& r = *found;
    // "%d;%s;%d;%s;%s|" as one piece: the page ends after the last whole row.
    // A row changes only with a new best lap (its own or the leader's) or its
    // flag, so the text made for its values is used again while they hold.
    QualifyingRowMemo& memo = memory.rows[p];
    const ShortText& code = view.cars[index].recordCode;
    const bool fresh = isFreshBest(r);
    if (!memo.holds(p, code, fresh, r.bestLap, leader->bestLap)) memo.make(p, code, fresh, r.bestLap, leader->bestLap);
    if (!page.append(memo.text, memo.length)) return;
  }
}

}  // namespace velmora

