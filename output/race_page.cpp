#include "output/race_page.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "output/captions.h"
#include "output/formatters.h"

namespace {

constexpr int kRaceSession = 7;
constexpr int kGreenFlag = 5;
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
  BroadcastState& state;
  const HostScoring& scoring;
  text::Appender& out;
  std::size_t capacity;      // of the page buffer, terminator included
  const VehicleSlot* focus;  // null when the focus slot is not in this field
  int place;                 // the focus car's place; 0 without a focus car
  int leaderLaps;
};

// The state's row for `place`, or null for a place without a row.
const PlaceEntry* placeRow(const BroadcastState& state, long long place) {
  return place >= 1 && place < kPlaceRows ? &state.placeTable[place] : nullptr;
}

NumberText millis(double seconds) { return fixedText(seconds * 1000.0); }

void appendFocusCar(RacePage& p) {
  RecordGuard guard(p.out);
  char split[128];
  if (!p.focus) {
    p.out.appendf("%2d;%2d;NS;NS;0;0;+;0;", 0, static_cast<int>(p.state.focusSlot));
    return;
  }
  const VehicleSlot& f = *p.focus;
  p.out.appendf("%2d;%2d;%s;%.*s;", static_cast<int>(f.place), static_cast<int>(p.state.focusSlot),
                shortName(f.driverName).c_str(), memberLength(f.teamName), f.teamName);
  p.out.appendf("%d;%d;", static_cast<int>(f.currentLapMs), static_cast<int>(static_cast<std::int8_t>(f.sector)));
  formatSectorSplit(split, sizeof split, f);
  p.out.append(split);
}

void appendIntervalAhead(RacePage& p) {
  RecordGuard guard(p.out);
  HostVehicleScoring ahead;
  const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) - 1);
  if (!p.focus || p.place <= 1 || p.scoring.gamePhase != kGreenFlag || !row ||
      !findVehicleByPlace(p.scoring, p.place - 1, &ahead) ||
      static_cast<std::uint8_t>(ahead.sector) != p.focus->sector) {
    p.out.append(kNoInterval);
    return;
  }
  const VehicleSlot& f = *p.focus;
  int a = row->slot;
  if (p.state.intervalSlotAhead == -1 || p.state.intervalSlotAhead != a) p.state.intervalRefAhead = 0;
  p.out.appendf("%s;%s;", shortName(ahead.driverName).c_str(), compareSign(f.gapAhead, p.state.intervalRefAhead, 1));
  p.out.appendf("%d;%d;", truncToInt(f.gapAhead * -1000.0), truncToInt(p.state.intervalRefAhead * -1000.0));
  if (f.sectorChanged == 1) {
    // From here on the gap at the latest sector line is compared with the one before.
    p.state.intervalRefAhead = f.prevGapAhead;
    p.state.intervalSlotAhead = a;
  }
}

void appendIntervalBehind(RacePage& p) {
  RecordGuard guard(p.out);
  const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) + 1);
  const VehicleSlot* b = row ? fieldSlot(p.state, p.scoring, row->slot) : nullptr;
  HostVehicleScoring behind;
  if (!p.focus || p.place < 1 || p.scoring.gamePhase != kGreenFlag || p.place >= p.scoring.vehicleCount ||
      !b || b->finishStatus >= 2 || !findVehicleByPlace(p.scoring, p.place + 1, &behind)) {
    p.out.append(kNoInterval);
    return;
  }
  int slotBehind = row->slot;
  if (p.state.intervalSlotBehind == -1 || p.state.intervalSlotBehind != slotBehind) p.state.intervalRefBehind = 0;
  p.out.appendf("%s;%s;", shortName(behind.driverName).c_str(),
                compareSign(b->gapAhead, p.state.intervalRefBehind, 0));
  p.out.appendf("%d;%d;", truncToInt(b->gapAhead * -1000.0), truncToInt(p.state.intervalRefBehind * -1000.0));
  // The reference waits until both cars are in the same sector.
  if (b->sectorChanged == 1 && static_cast<std::uint8_t>(behind.sector) == p.focus->sector) {
    p.state.intervalRefBehind = b->prevGapAhead;
    p.state.intervalSlotBehind = slotBehind;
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
  p.out.appendf("|FLAP;%s;%.*s;%s;%d;", shortName(s.driverName).c_str(), memberLength(s.teamName), s.teamName,
                millis(s.bestLap).c_str(), static_cast<int>(s.lapsCompleted));
}

void appendPit(RacePage& p) {
  RecordGuard guard(p.out);
  if (!p.focus) {
    p.out.append("|PIT;0;0;");
    return;
  }
  p.out.appendf("|PIT;%d;%s;", static_cast<int>(p.focus->pitPhase), fixedText(p.focus->pitStopMs).c_str());
}

// Row 1 is the car further back with its own last three laps, row 2 the car
// further forward with the per-lap differences (positive where the car
// further back was slower).
void appendLapRows(text::Appender& out, const ShortText& backName, const VehicleSlot& back,
                   const ShortText& frontName, const VehicleSlot& front) {
  const float* b = back.lapHistory;
  const float* f = front.lapHistory;
  out.appendf("%s;%s;%s;%s;", backName.c_str(), millis(b[0]).c_str(), millis(b[1]).c_str(), millis(b[2]).c_str());
  out.appendf("%s;%s;%s;%s;", frontName.c_str(), millis(static_cast<double>(b[0]) - f[0]).c_str(),
              millis(static_cast<double>(b[1]) - f[1]).c_str(), millis(static_cast<double>(b[2]) - f[2]).c_str());
}

void appendLapComparison(RacePage& p) {
  RecordGuard guard(p.out);
  const VehicleSlot* f = p.focus;
  if (f && f->lapsCompleted > 3 && f->finishStatus != 1) {
    HostVehicleScoring rivalCar;
    if (p.place == 1) {
      // Leading: the rival is the car behind, when it is the closer threat.
      const PlaceEntry* row = placeRow(p.state, 2);
      const VehicleSlot* r = fieldSlot(p.state, p.scoring, row->slot);
      if (p.scoring.vehicleCount > 1 && p.state.intervalRefBehind <= p.state.intervalRefAhead && r &&
          findVehicleByPlace(p.scoring, 2, &rivalCar)) {
        p.out.appendf("|TLAP;%d;", p.leaderLaps);
        appendLapRows(p.out, shortName(rivalCar.driverName), *r, shortName(f->driverName), *f);
        return;
      }
    } else if (p.place > 1) {
      const PlaceEntry* row = placeRow(p.state, static_cast<long long>(p.place) - 1);
      const VehicleSlot* r = row ? fieldSlot(p.state, p.scoring, row->slot) : nullptr;
      if (r && findVehicleByPlace(p.scoring, p.place - 1, &rivalCar)) {
        p.out.appendf("|TLAP;%d;", p.leaderLaps);
        appendLapRows(p.out, shortName(f->driverName), *f, shortName(rivalCar.driverName), *r);
        return;
      }
    }
  }
  // Too few laps, finished, or no rival: every field keeps its place as "NS".
  p.out.appendf("|TLAP;%d;NS;NS;NS;NS;NS;NS;NS;NS;", p.leaderLaps);
}

void appendWinner(RacePage& p) {
  RecordGuard guard(p.out);
  const PlaceEntry& first = p.state.placeTable[1];
  const VehicleSlot* w = fieldSlot(p.state, p.scoring, first.slot);
  const HostVehicleScoring* car = hostVehicle(p.scoring, first.slot);
  if (!w || !car || car->finishStatus != 1) return;
  double raceTime = static_cast<double>(p.state.winnerFinishTime) - p.state.greenLightTime;
  double distance = static_cast<double>(car->lapsCompleted) * p.scoring.lapLength;
  // Without a positive race time there is no average speed to show.
  double speed = raceTime > 0.0 ? distance / raceTime * 3.6 : 0.0;
  p.out.appendf("|W;%s;%.*s;%s;%s Km;%s KM/h;", shortName(first.driverName).c_str(), memberLength(w->teamName),
                w->teamName, millis(raceTime).c_str(), fixedText(distance / 1000.0, 3).c_str(),
                fixedText(speed, 1).c_str());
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
  std::size_t headerLength = text::format(header, sizeof header, "|C;%02d;%02d;|", chart.count, laps);
  std::size_t room = p.capacity - 1 - p.out.length();
  if (p.out.full() || room < headerLength) return;
  char rowText[kPageBufferSize];
  rowText[0] = '\0';
  text::Appender rows(rowText, room - headerLength + 1);
  int written = appendLapChartRows(p.state, chart, rows);
  p.out.appendf("|C;%02d;%02d;|", written, laps);
  p.out.append(rowText);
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
    if (e.laps != laps || !fieldSlot(state, scoring, e.slot) || car->finishStatus >= 2 || !(e.lastLap > 0.0f)) {
      continue;
    }
    chart->entries[chart->count++] = e;
  }
}

int appendLapChartRows(const BroadcastState& state, const LapChart& chart, text::Appender& page) {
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
    const char* name = isValidSlot(e.slot) ? state.slots[e.slot].driverName : "";
    std::size_t nameSize = isValidSlot(e.slot) ? sizeof state.slots[e.slot].driverName : 0;
    if (!page.appendf("%02d;%s;%d;%d;%d;%d;|", i + 1, driverCode(name, nameSize).c_str(),
                      truncToInt(e.lastLap * 1000.0), truncToInt(e.bestLap * 1000.0), interval, gap)) {
      return i;
    }
  }
  return chart.count;
}

void composeRacePage(BroadcastState& state, const HostScoring& scoring, char* page, std::size_t cap) {
  if (!page || cap == 0) return;
  if (state.focusMode == 1 || scoring.sessionType != kRaceSession) return;
  if (cap > kPageBufferSize) cap = kPageBufferSize;
  page[0] = '\0';
  text::Appender out(page, cap);
  char scratch[128];

  out.append("R;");
  int leaderLaps = formatRaceProgress(scratch, sizeof scratch, scoring);
  out.append(scratch);

  const VehicleSlot* focus = fieldSlot(state, scoring, state.focusSlot);
  RacePage p{state, scoring, out, cap, focus, focus ? static_cast<int>(focus->place) : 0, leaderLaps};
  appendFocusCar(p);
  appendIntervalAhead(p);
  appendIntervalBehind(p);
  out.appendf("%d;%d;", static_cast<int>(scoring.redLights), static_cast<int>(scoring.startLight));
  appendFastestLap(p);
  appendPit(p);
  appendLapComparison(p);

  if (state.finishCaptionActive > 0) {
    composeFinishCaption(state, scoring, out);
    return;
  }
  appendWinner(p);
  if (state.captionActive != 0) {
    composeStandingsCaption(state, scoring, out);
  } else {
    appendLapChart(p);
  }
}
