#include "output/race_page.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "output/captions.h"
#include "output/field_view_builder.h"
#include "output/formatters.h"

namespace velmora {

namespace {

constexpr const char* kNoInterval = "NS;+;NS;NS;";

template <std::size_t N>
ShortText shortName(const char (&name)[N]) {
  return abbreviateName(name, N);
}

// Drops a record the page had no room for, so the page ends on a whole record.
class RecordGuard {
 public:
  explicit RecordGuard(text::Appender& page) : page_(page), start_(page.length()) {}
  ~RecordGuard() {
    if (page_.full()) page_.rewind(start_);
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  text::Appender& page_;
  std::size_t start_;
};

struct RacePage {
  const BroadcastState& state;
  const HostScoring& scoring;
  const FieldView& view;
  text::Appender& out;
  std::size_t capacity;      // of the page buffer, terminator included
  RacePageMemory& memory;
  const VehicleSlot* focus;  // null when the focus slot is not in this field
  int place;                 // the focus car's place; 0 without a focus car
  int leaderLaps;
};

// The state's row for `place`, or null for a place without a row.
const PlaceEntry* placeRow(const BroadcastState& state, long long place) {
  return place >= 1 && place < kPlaceRows ? &state.placeTable[place] : nullptr;
}

NumberText millis(double seconds) { return fixedText(seconds * 1000.0); }

// A text member read no further than its array, then ";".
template <std::size_t N>
void appendMember(text::Appender& out, const char (&member)[N]) {
  out.append(member, text::boundedLength(member, N));
  out.appendChar(';');
}

void appendText(text::Appender& out, const char* value) {
  out.append(value);
  out.appendChar(';');
}

// The short name made from a host record's own name (a few cars a page).
ShortText hostShortName(const HostVehicleScoring& car) { return shortName(car.driverName); }

void appendFocusCar(RacePage& p) {
  RecordGuard guard(p.out);
  char split[128];
  if (!p.focus) {
    p.out.append(" 0;", 3);
    p.out.appendInt(p.state.focusSlot, 2);
    p.out.append(";NS;NS;0;0;+;0;");
    return;
  }
  const VehicleSlot& f = *p.focus;
  p.out.appendInt(f.place, 2);
  p.out.appendChar(';');
  p.out.appendInt(p.state.focusSlot, 2);
  p.out.appendChar(';');
  appendText(p.out, p.view.cars[p.state.focusSlot].shortName.c_str());
  appendMember(p.out, f.teamName);
  p.out.appendInt(f.currentLapMs);
  p.out.appendChar(';');
  p.out.appendInt(static_cast<std::int8_t>(f.sector));
  p.out.appendChar(';');
  formatSectorSplit(split, sizeof split, f);
  p.out.append(split);
}

void appendIntervalAhead(RacePage& p) {
  RecordGuard guard(p.out);
  const HostVehicleScoring* ahead = nullptr;
  const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) - 1);
  if (!p.focus || p.place <= 1 || p.scoring.gamePhase != kPhaseGreenFlag || !row ||
      !(ahead = p.view.hostCarInPlaceRecord(p.scoring, static_cast<long long>(p.place) - 1)) ||
      static_cast<std::uint8_t>(ahead->sector) != p.focus->sector) {
    p.out.append(kNoInterval);
    return;
  }
  const VehicleSlot& f = *p.focus;
  int a = row->slot;
  if (p.memory.intervals.slotAhead == -1 || p.memory.intervals.slotAhead != a) p.memory.intervals.refAhead = 0;
  appendText(p.out, hostShortName(*ahead).c_str());
  appendText(p.out, compareSign(f.gapAhead, p.memory.intervals.refAhead, 1));
  p.out.appendInt(truncToInt(f.gapAhead * -1000.0));
  p.out.appendChar(';');
  p.out.appendInt(truncToInt(p.memory.intervals.refAhead * -1000.0));
  p.out.appendChar(';');
  if (f.sectorChanged == 1) {
    // From here on the gap at the latest sector line is compared with the one before.
    p.memory.intervals.refAhead = f.prevGapAhead;
    p.memory.intervals.slotAhead = a;
  }
}

void appendIntervalBehind(RacePage& p) {
  RecordGuard guard(p.out);
  const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) + 1);
  const VehicleSlot* b = row ? fieldSlot(p.state, p.scoring, row->slot) : nullptr;
  const HostVehicleScoring* behind = nullptr;
  if (!p.focus || p.place < 1 || p.scoring.gamePhase != kPhaseGreenFlag || p.place >= p.scoring.vehicleCount ||
      !b || b->finishStatus >= kFinishDidNotFinish ||
      !(behind = p.view.hostCarInPlaceRecord(p.scoring, static_cast<long long>(p.place) + 1))) {
    p.out.append(kNoInterval);
    return;
  }
  int slotBehind = row->slot;
  if (p.memory.intervals.slotBehind == -1 || p.memory.intervals.slotBehind != slotBehind) p.memory.intervals.refBehind = 0;
  appendText(p.out, hostShortName(*behind).c_str());
  appendText(p.out, compareSign(b->gapAhead, p.memory.intervals.refBehind, 0));
  p.out.appendInt(truncToInt(b->gapAhead * -1000.0));
  p.out.appendChar(';');
  p.out.appendInt(truncToInt(p.memory.intervals.refBehind * -1000.0));
  p.out.appendChar(';');
  // The reference waits until both cars are in the same sector.
  if (b->sectorChanged == 1 && static_cast<std::uint8_t>(behind->sector) == p.focus->sector) {
    p.memory.intervals.refBehind = b->prevGapAhead;
    p.memory.intervals.slotBehind = slotBehind;
  }
}

void appendFastestLap(RacePage& p) {
  RecordGuard guard(p.out);
  int cars = p.scoring.vehicleCount < kSlotCount ? p.scoring.vehicleCount : kSlotCount;
  if (p.leaderLaps <= 1 || cars <= 0) {
    p.out.append("|FLAP;NS;NS;0;0;");
    return;
  }
  int fastest = 0;
  float best = kNoTime;
  for (int i = 0; i < cars; ++i) {
    float lap = p.state.slots[i].bestLap;
    // Only a real lap time counts; the lowest slot wins a tie.
    if (!isAbsentTime(lap) && lap < best) {
      best = lap;
      fastest = i;
    }
  }
  const VehicleSlot& s = p.state.slots[fastest];
  p.out.append("|FLAP;", 6);
  appendText(p.out, p.view.cars[fastest].shortName.c_str());
  appendMember(p.out, s.teamName);
  appendText(p.out, millis(s.bestLap).c_str());
  p.out.appendInt(s.lapsCompleted);
  p.out.appendChar(';');
}

void appendPit(RacePage& p) {
  RecordGuard guard(p.out);
  if (!p.focus) {
    p.out.append("|PIT;0;0;");
    return;
  }
  p.out.append("|PIT;", 5);
  p.out.appendInt(p.focus->pitPhase);
  p.out.appendChar(';');
  appendText(p.out, fixedText(p.focus->pitStopMs).c_str());
}

// Row 1 is the car further back with its own last three laps, row 2 the car
// further forward with the per-lap differences (positive where the car
// further back was slower).
void appendLapRows(text::Appender& out, const ShortText& backName, const VehicleSlot& back,
                   const ShortText& frontName, const VehicleSlot& front) {
  const float* b = back.lapHistory;
  const float* f = front.lapHistory;
  appendText(out, backName.c_str());
  for (int i = 0; i < 3; ++i) appendText(out, millis(b[i]).c_str());
  appendText(out, frontName.c_str());
  for (int i = 0; i < 3; ++i) appendText(out, millis(static_cast<double>(b[i]) - f[i]).c_str());
}

void appendLapHeader(RacePage& p) {
  p.out.append("|TLAP;", 6);
  p.out.appendInt(p.leaderLaps);
  p.out.appendChar(';');
}

void appendLapComparison(RacePage& p) {
  RecordGuard guard(p.out);
  const VehicleSlot* f = p.focus;
  if (f && f->lapsCompleted > 3 && f->finishStatus != kFinishFinished) {
    const HostVehicleScoring* rivalCar = nullptr;
    const ShortText& focusName = p.view.cars[p.state.focusSlot].shortName;
    if (p.place == 1) {
      // Leading: the rival is the car behind, when it is the closer threat.
      const PlaceEntry* row = placeRow(p.state, 2);
      const VehicleSlot* r = fieldSlot(p.state, p.scoring, row->slot);
      if (p.scoring.vehicleCount > 1 && p.memory.intervals.refBehind <= p.memory.intervals.refAhead && r &&
          (rivalCar = p.view.hostCarInPlaceRecord(p.scoring, 2))) {
        appendLapHeader(p);
        appendLapRows(p.out, hostShortName(*rivalCar), *r, focusName, *f);
        return;
      }
    } else if (p.place > 1) {
      const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) - 1);
      const VehicleSlot* r = row ? fieldSlot(p.state, p.scoring, row->slot) : nullptr;
      if (r && (rivalCar = p.view.hostCarInPlaceRecord(p.scoring, static_cast<long long>(p.place) - 1))) {
        appendLapHeader(p);
        appendLapRows(p.out, focusName, *f, hostShortName(*rivalCar), *r);
        return;
      }
    }
  }
  // Too few laps, finished, or no rival: every field keeps its place as "NS".
  appendLapHeader(p);
  p.out.append("NS;NS;NS;NS;NS;NS;NS;NS;");
}

void appendWinner(RacePage& p) {
  RecordGuard guard(p.out);
  const PlaceEntry& first = p.state.placeTable[1];
  const VehicleSlot* w = fieldSlot(p.state, p.scoring, first.slot);
  const HostVehicleScoring* car = hostVehicle(p.scoring, first.slot);
  if (!w || !car || car->finishStatus != kFinishFinished) return;
  double raceTime = static_cast<double>(p.state.winnerFinishTime) - p.state.greenLightTime;
  double distance = static_cast<double>(car->lapsCompleted) * p.scoring.lapLength;
  // Without a positive race time there is no average speed to show.
  double speed = raceTime > 0.0 ? distance / raceTime * 3.6 : 0.0;
  p.out.append("|W;", 3);
  appendText(p.out, shortName(first.driverName).c_str());
  appendMember(p.out, w->teamName);
  appendText(p.out, millis(raceTime).c_str());
  p.out.append(fixedText(distance / 1000.0, 3).c_str());
  p.out.append(" Km;", 4);
  p.out.append(fixedText(speed, 1).c_str());
  p.out.append(" KM/h;", 6);
}

// "|C;%02d;%02d;|" written directly; returns its length.
std::size_t chartHeader(char* header, std::size_t cap, int rows, int laps) {
  header[0] = '\0';
  text::Appender out(header, cap);
  out.append("|C;", 3);
  out.appendInt(rows, 2, true);
  out.appendChar(';');
  out.appendInt(laps, 2, true);
  out.append(";|", 2);
  return out.length();
}

void appendLapChart(RacePage& p) {
  RecordGuard guard(p.out);
  const PlaceEntry& first = p.state.placeTable[1];
  const VehicleSlot* w = fieldSlot(p.state, p.scoring, first.slot);
  if (!w || w->lapsCompleted == 0) {
    p.out.append("|C;0;0;");
    return;
  }
  int laps = hostVehicle(p.scoring, first.slot)->lapsCompleted;
  LapChart chart;
  selectLapChart(p.state, p.scoring, laps, &chart);
  // The rows go first into a buffer of the room the page has left, so the
  // header can count exactly the rows that fit (the count has two digits for
  // every field, so the header's length does not depend on it).
  char header[64];
  std::size_t headerLength = chartHeader(header, sizeof header, chart.count, laps);
  std::size_t room = p.capacity - 1 - p.out.length();
  if (p.out.full() || room < headerLength) return;
  char rowText[kPageBufferSize];
  rowText[0] = '\0';
  text::Appender rows(rowText, room - headerLength + 1);
  int written = appendLapChartRows(p.state, chart, rows, p.view, p.memory);
  chartHeader(header, sizeof header, written, laps);
  p.out.append(header);
  p.out.append(rowText, rows.length());
}

}  // namespace

void formatSectorSplit(char* buf, std::size_t cap, const VehicleSlot& s) {
  if (s.currentSector1 < 0.0f) {
    // In the first sector: the lap just ended against the best as it stood before it.
    formatSignedGap(buf, cap, s.lastLap, s.bestLapAtSector2);
  } else if (s.currentSector1 > 0.0f && s.currentSector2 < 0.0f) {
    formatSignedGap(buf, cap, s.currentSector1, s.bestLapSector1);
  } else if (s.currentSector1 > 0.0f && s.currentSector2 > 0.0f) {
    formatSignedGap(buf, cap, s.currentSector2, s.bestLapSector2);
  } else {
    // A sector time of exactly 0 is no time yet: the gap's own placeholder.
    text::copy(buf, cap, "+;0;");
  }
}

void selectLapChart(const BroadcastState& state, const HostScoring& scoring, int laps, LapChart* chart) {
  chart->count = 0;
  int places = scoring.vehicleCount < kPlaceRows - 1 ? scoring.vehicleCount : kPlaceRows - 1;
  for (int place = 1; place <= places; ++place) {
    const LapEntry& e = state.lapTable[place];
    const HostVehicleScoring* car = hostVehicle(scoring, e.slot);
    if (e.laps != laps || !fieldSlot(state, scoring, e.slot) || car->finishStatus >= kFinishDidNotFinish || !(e.lastLap > 0.0f)) {
      continue;
    }
    chart->entries[chart->count++] = e;
  }
}

int appendLapChartRows(const BroadcastState& state, const LapChart& chart, text::Appender& page,
                       const FieldView& view, RacePageMemory& memory) {
  const PlaceEntry* table = state.placeTable;
  for (int i = 0; i < chart.count; ++i) {
    const LapEntry& e = chart.entries[i];
    int interval = 0;
    int gap = 0;
    if (i > 0) {
      // The car one row ahead by row number, which is the car directly ahead
      // while the listed places are contiguous.
      interval = truncToInt((static_cast<double>(e.lapStartTime) - table[i].lapStartTime) * 1000.0);
      gap = truncToInt((static_cast<double>(e.lapStartTime) - table[1].lapStartTime) * 1000.0);
    }
    ShortText code;
    if (isValidSlot(e.slot) && e.slot < view.carCount) {
      code = view.cars[e.slot].code;
    } else {
      const char* name = isValidSlot(e.slot) ? state.slots[e.slot].driverName : "";
      std::size_t nameSize = isValidSlot(e.slot) ? sizeof state.slots[e.slot].driverName : 0;
      code = driverCode(name, nameSize);
    }
    // "%02d;%s;%d;%d;%d;%d;|" as one piece. Rows stay the same from one
    // lap to the next, so the text made for a row's values is kept and used
    // again while they are the same.
    const int values[4] = {truncToInt(e.lastLap * 1000.0), truncToInt(e.bestLap * 1000.0), interval, gap};
    LapChartRowMemo& memo = memory.lapChartRows[i < kPlaceRows ? i : 0];
    if (!memo.holds(i, code, values)) memo.make(i, code, values);
    if (!page.append(memo.text, memo.length)) return i;
  }
  return chart.count;
}

void composeRacePage(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                     RacePageMemory& memory, char* page, std::size_t cap) {
  memory.captions.clearAsks();
  if (!page || cap == 0) return;
  if (state.focusMode == FocusMode::kNew || scoring.sessionType != kSessionRace) return;
  if (cap > kPageBufferSize) cap = kPageBufferSize;
  page[0] = '\0';
  text::Appender out(page, cap);
  char scratch[128];

  out.append("R;");
  // The leader's laps from the record reporting place 1, as the progress field counts them.
  const HostVehicleScoring* leaderCar = view.hostCarInPlaceRecord(scoring, 1);
  int leaderLaps = leaderCar ? leaderCar->lapsCompleted : 0;
  if (scoring.maxLaps > 2000) {
    formatTimeRemaining(scratch, sizeof scratch, scoring);
  } else {
    writeLapsLeft(scratch, sizeof scratch, static_cast<long long>(scoring.maxLaps) - leaderLaps, scoring.maxLaps);
  }
  out.append(scratch);

  const VehicleSlot* focus = fieldSlot(state, scoring, state.focusSlot);
  RacePage p{state, scoring, view, out, cap, memory, focus, focus ? static_cast<int>(focus->place) : 0, leaderLaps};
  appendFocusCar(p);
  appendIntervalAhead(p);
  appendIntervalBehind(p);
  {
    const std::size_t mark = out.length();
    out.appendInt(scoring.redLights);
    out.appendChar(';');
    out.appendInt(scoring.startLight);
    out.appendChar(';');
    out.commit(mark);
  }
  appendFastestLap(p);
  appendPit(p);
  appendLapComparison(p);

  if (state.finishCaptionActive > 0) {
    composeFinishCaption(state, scoring, memory.captions, out);
    return;
  }
  appendWinner(p);
  if (state.captionActive != 0) {
    composeStandingsCaption(state, scoring, view, memory.captions, out);
  } else {
    appendLapChart(p);
  }
}

}  // namespace velmora
