#include "output/captions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/field_view_builder.h"
#include "output/formatters.h"
#include "state/field_queries.h"
#include "ticks/tick_clock.h"
#include "wire/caption_titles.h"

namespace velmora {

namespace {

// The rows of the page now on air.
struct CaptionPage {
  long long first;
  long long last;
  long long rowCount;
};

// Pages a caption by the tick count: false (and the caption stopped) once
// (pages + 1) x 6 s have passed since it started.
bool pageCaption(std::int32_t& active, float startTick, std::int32_t pages, std::int32_t vehicleCount,
                 CaptionPage* page) {
  // Across the 32-bit wrap too: a caption started before it still ends on time
  // instead of staying on its first page for good.
  float elapsed = ticks::elapsedSince(startTick);
  double length = (static_cast<double>(pages) + 1.0) * kCaptionPageMs;
  if (elapsed >= length) {
    active = 0;
    return false;
  }
  long long onAir = elapsed <= 0.0f ? 1 : static_cast<long long>(std::floor(elapsed / kCaptionPageMs)) + 1;
  active = static_cast<std::int32_t>(onAir);
  page->first = kCaptionRowsPerPage * onAir - (kCaptionRowsPerPage - 1);
  page->last = kCaptionRowsPerPage * onAir;
  if (vehicleCount < page->last) page->last = vehicleCount;
  page->rowCount = page->last + 1 - page->first;
  return true;
}

template <std::size_t N>
ShortText shortName(const char (&name)[N]) {
  return abbreviateName(name, N);
}

// The gap of a car on the leader's lap, at the line, in milliseconds.
NumberText gapAtLine(const PlaceEntry& row, const PlaceEntry& leader) {
  double gap = (static_cast<double>(row.lapStartTime) - leader.lapStartTime) * 1000.0;
  return fixedText(std::isfinite(static_cast<float>(gap)) ? static_cast<float>(gap) : 0.0);
}

// "+%d LAPs": how many laps a car is down.
void lapsDown(char* gap, std::size_t cap, int laps, int leaderLaps) {
  gap[0] = '\0';
  text::Appender out(gap, cap);
  out.appendChar('+');
  out.appendInt(std::abs(laps - leaderLaps));
  out.append(" LAPs");
}

// A place whose car is not in this update's field keeps its row, with "NS"
// for what cannot be given.
void appendMissingRow(text::Appender& page, long long place, CaptionList form) {
  const std::size_t mark = page.length();
  page.appendInt(place);
  if (form == CaptionList::kLastLaps || form == CaptionList::kQualifying) {
    page.append(";NS;NS;S;0;--.--.---;;|");
  } else {
    page.append(";NS;NS;S;0;NS;|");
  }
  page.commit(mark);
}

// "%lld;%s;%.*s;%s;%d;%s;|" (with `closing` holding the last ";|" or "|"): a
// caption row as one piece.
template <std::size_t N>
void appendRow(text::Appender& page, long long place, const char* name, const char (&vehicle)[N],
               const char* letter, int pits, const char* last, const char* closing, int placeWidth = 0) {
  const std::size_t mark = page.length();
  page.appendInt(place, placeWidth, true);
  page.appendChar(';');
  page.append(name);
  page.appendChar(';');
  page.append(vehicle, text::boundedLength(vehicle, N));
  page.appendChar(';');
  page.append(letter);
  page.appendChar(';');
  page.appendInt(pits);
  page.appendChar(';');
  page.append(last);
  page.append(closing);
  page.commit(mark);
}

void appendFastestRows(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                       CaptionMemory& memory, text::Appender& page, const CaptionPage& rows) {
  int count = scoring.vehicleCount < kPlaceRows ? scoring.vehicleCount : kPlaceRows;
  sortByBestLap(state, count, memory);
  char lap[64];
  for (long long k = rows.first; k <= rows.last && k <= kPlaceRows; ++k) {
    // Rows past the sorted ones are the table's own.
    const IndexEntry& e = state.bestByIndex[memory.bestLapRow(static_cast<int>(k - 1))];
    formatLapTime(lap, sizeof lap, e.bestLap);
    const VehicleSlot* slot = fieldSlot(state, scoring, e.slot);
    const HostVehicleScoring* car = hostVehicle(scoring, e.slot);
    if (!slot || !car) {
      const std::size_t mark = page.length();
      page.appendInt(k);
      page.append(";NS;NS;S;0;");
      page.append(lap);
      page.appendChar('|');
      page.commit(mark);
      continue;
    }
    appendRow(page, k, view.cars[e.slot].shortName.c_str(), car->vehicleName, "S", car->pitStops, lap, "|");
  }
}

void appendPlaceRows(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                     text::Appender& page, const CaptionPage& rows, CaptionList form) {
  const PlaceEntry& leader = state.placeTable[1];
  const char* letter = "T";
  char lap[64];
  for (long long r = rows.first; r <= rows.last && r < kPlaceRows; ++r) {
    const PlaceEntry& q = state.placeTable[r];
    const VehicleSlot* slot = fieldSlot(state, scoring, q.slot);
    const HostVehicleScoring* v = hostVehicle(scoring, q.slot);
    if (!slot || !v) {
      letter = "S";
      appendMissingRow(page, r, form);
      continue;
    }
    const char* name = view.cars[q.slot].shortName.c_str();
    int pits = v->pitStops;
    switch (form) {
      case CaptionList::kRunningOrder: {
        char gap[64];
        if (q.laps == leader.laps) {
          text::copy(gap, sizeof gap, gapAtLine(q, leader).c_str());
        } else {
          letter = "S";
          if (v->finishStatus != kFinishNone) {
            text::copy(gap, sizeof gap, finishStatusText(v->finishStatus));
          } else if (v->lapsBehindLeader != 0) {
            lapsDown(gap, sizeof gap, q.laps, leader.laps);
          } else {
            text::copy(gap, sizeof gap, " ");
          }
        }
        appendRow(page, r, name, v->vehicleName, letter, pits, gap, ";|");
        break;
      }
      case CaptionList::kPitStops:
        if (v->finishStatus >= kFinishDidNotFinish) {
          appendRow(page, r, name, v->vehicleName, "S", pits, "DNQ", ";|");
        } else {
          char stops[32];
          stops[0] = '\0';
          text::Appender stopsText(stops, sizeof stops);
          stopsText.appendInt(pits);
          stopsText.append(" PITs");
          appendRow(page, r, name, v->vehicleName, "S", pits, stops, ";|");
        }
        break;
      case CaptionList::kLastLaps:
        formatLapTime(lap, sizeof lap, v->lastLap);
        appendRow(page, r, name, v->vehicleName, "S", pits, lap, ";|");
        break;
      case CaptionList::kQualifying: {
        char driver[sizeof slot->driverName + 1];
        char vehicle[sizeof slot->vehicleName + 1];
        text::copyMember(driver, sizeof driver, slot->driverName, sizeof slot->driverName);
        text::copyMember(vehicle, sizeof vehicle, slot->vehicleName, sizeof slot->vehicleName);
        QualifyingResult result = findQualifyingResult(state, driver, vehicle);
        formatLapTime(lap, sizeof lap, result.qualifyingTime);
        appendRow(page, r, name, vehicle, "S", pits, lap, ";|");
        break;
      }
      case CaptionList::kFastestLaps:
      case CaptionList::kSpeeds:
        break;  // not by place: listed by their own rows
    }
  }
}

const char* captionTitle(CaptionKind kind) {
  switch (kind) {
    case CaptionKind::kPitStops: return velmora::wire::kTitlePitStop;
    case CaptionKind::kQualifying: return velmora::wire::kTitleQualifying;
    case CaptionKind::kLastLaps: return velmora::wire::kTitleLastLap;
    case CaptionKind::kFastestLaps: return velmora::wire::kTitleFastest;
    case CaptionKind::kSpeedFinishLine: return velmora::wire::kTitleSpeedFinishLine;
    case CaptionKind::kSpeedSector1: return velmora::wire::kTitleSpeedSector1;
    case CaptionKind::kSpeedSector2: return velmora::wire::kTitleSpeedSector2;
    default: return nullptr;  // the plain running-order header
  }
}

// Stable insertion sort: the lists stay sorted between updates, so this is
// one pass in the common case, it allocates nothing, and equal keys keep
// their order (no flicker between two cars with the same time).
template <typename Entry, typename Before>
void insertionSort(Entry* entries, std::size_t count, Before before) {
  for (std::size_t i = 1; i < count; ++i) {
    if (!before(entries[i], entries[i - 1])) continue;
    Entry moving = entries[i];
    std::size_t j = i;
    while (j > 0 && before(moving, entries[j - 1])) {
      entries[j] = entries[j - 1];
      --j;
    }
    entries[j] = moving;
  }
}

float lapKey(float bestLap) { return bestLap > 0.0f ? bestLap : kNoTime; }  // NaN counts as no lap

float speedKey(float speed) { return std::isnan(speed) ? -HUGE_VALF : speed; }

}  // namespace

QualifyingResult findQualifyingResult(const BroadcastState& state, const char* driverName,
                                      const char* vehicleName) {
  std::size_t driverLength = driverName ? std::strlen(driverName) : 0;
  std::size_t vehicleLength = vehicleName ? std::strlen(vehicleName) : 0;
  // The list grows by whole qualifying sessions, oldest first: the latest
  // session's result is the last match, and the one the caption shows.
  for (auto it = state.qualifyingResults.rbegin(); it != state.qualifyingResults.rend(); ++it) {
    const QualifyingResult& result = *it;
    if (text::boundedLength(result.driverName, sizeof result.driverName) != driverLength) continue;
    if (text::boundedLength(result.vehicleName, sizeof result.vehicleName) != vehicleLength) continue;
    if (driverLength && std::memcmp(result.driverName, driverName, driverLength) != 0) continue;
    if (vehicleLength && std::memcmp(result.vehicleName, vehicleName, vehicleLength) != 0) continue;
    return result;
  }
  QualifyingResult none{};
  none.qualifyingTime = kNoTime;
  return none;
}

void sortByBestLap(const BroadcastState& state, int count, CaptionMemory& memory) {
  static_assert(kPlaceRows - 1 <= UINT8_MAX, "a row's index fits the order's byte");
  memory.byBestLapCount = 0;
  memory.byBestLapMoved = false;
  if (count <= 0) return;
  if (count > kPlaceRows) count = kPlaceRows;
  memory.byBestLapCount = count;
  // Rows already in order move nothing, here or in the state. Otherwise the
  // rows' indexes are sorted by keys read once, not copies of the 48-byte rows.
  const IndexEntry* rows = state.bestByIndex;
  int k = 1;
  while (k < count && !(lapKey(rows[k].bestLap) < lapKey(rows[k - 1].bestLap))) ++k;
  if (k == count) return;
  float keys[kPlaceRows];
  std::uint8_t* order = memory.byBestLap;
  for (k = 0; k < count; ++k) {
    keys[k] = lapKey(rows[k].bestLap);
    order[k] = static_cast<std::uint8_t>(k);
  }
  insertionSort(order, static_cast<std::size_t>(count),
                [&keys](std::uint8_t a, std::uint8_t b) { return keys[a] < keys[b]; });
  memory.byBestLapMoved = true;  // a row before a faster one moves
}

void orderBySpeed(const BroadcastState& state, CaptionKind kind, CaptionMemory& memory) {
  int line = speedLineOf(kind);
  const std::vector<DriverEntry>& drivers = state.drivers;
  if (line < 0 || drivers.size() < 2) return;
  // The list's order now (a pending order, or the list itself), sorted
  // stably by speed: the same order the insertion sort of the entries gives,
  // as a stable sort's result is one and the same whatever the method. Ties
  // keep their order through the position in the list.
  const std::size_t n = drivers.size();
  // The scratch lists keep their room. The last sort is remembered by its
  // input: the same order of the same speeds sorts the same way, which is
  // most updates (a speed changes at a timing line).
  std::vector<std::uint32_t>& position = memory.position;
  std::vector<float>& keys = memory.keys;
  std::vector<std::uint32_t>& lastPosition = memory.lastPosition;
  std::vector<float>& lastKeys = memory.lastKeys;
  std::vector<std::uint32_t>& lastOrder = memory.lastOrder;
  int& lastLine = memory.lastLine;
  position.resize(n);
  keys.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    position[k] = static_cast<std::uint32_t>(driverAt(state, k));
    keys[k] = drivers[position[k]].lineTopSpeed[line];
  }
  std::vector<std::uint32_t>& order = memory.driverOrder;
  memory.driverOrderAsked = true;
  const bool sameInput = lastLine == line && lastKeys.size() == n && lastPosition == position &&
                         std::memcmp(lastKeys.data(), keys.data(), n * sizeof(float)) == 0;
  if (sameInput) {
    order = lastOrder;
    bool identity = true;
    for (std::size_t k = 0; k < n && identity; ++k) identity = order[k] == k;
    memory.driverOrderPending = !identity;
    return;
  }
  order.resize(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
  std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) {
    float ka = speedKey(keys[a]);
    float kb = speedKey(keys[b]);
    return ka > kb || (!(kb > ka) && a < b);
  });
  bool identity = true;
  for (std::size_t k = 0; k < n; ++k) {
    order[k] = position[order[k]];
    identity = identity && order[k] == k;
  }
  // The entries stay where they are; the list reads in the new order.
  memory.driverOrderPending = !identity;
  lastLine = line;
  lastPosition = position;
  lastKeys = keys;
  lastOrder = order;
}

namespace {

// The index in `drivers` of the k-th row of the speed trap: in the order the
// caption just asked for, or the list's own.
std::size_t speedOrderAt(const BroadcastState& state, const CaptionMemory& memory, std::size_t k) {
  if (!memory.driverOrderAsked) return driverAt(state, k);
  if (memory.driverOrderPending && k < memory.driverOrder.size() && memory.driverOrder[k] < state.drivers.size()) {
    return memory.driverOrder[k];
  }
  return k;
}

}  // namespace

void appendCaptionHeader(const BroadcastState& state, text::Appender& page, int rowCount) {
  const char* title = captionTitle(state.captionKind);
  int leaderLaps = state.placeTable[1].laps;
  page.append(title ? "|CX;" : "|CR;");
  const std::size_t mark = page.length();
  page.appendInt(rowCount, 2, true);
  page.appendChar(';');
  page.appendInt(leaderLaps, 2, true);
  page.appendChar(';');
  if (title) {
    page.append(title);
    page.appendChar(';');
  }
  page.appendChar('|');
  page.commit(mark);
}

void composeStandingsCaption(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                             CaptionMemory& memory, text::Appender& page) {
  const CaptionList list = captionListOf(state.captionKind);
  if (list == CaptionList::kSpeeds) {
    composeSpeedRanking(state, scoring, memory, page);
    return;
  }
  CaptionPage rows;
  memory.captionActiveAsked = true;
  if (!pageCaption(memory.captionActive, state.captionTick, state.captionPages, state.vehicleCount, &rows)) {
    return;
  }
  std::size_t start = page.length();
  appendCaptionHeader(state, page, static_cast<int>(rows.rowCount));
  if (list == CaptionList::kFastestLaps) {
    appendFastestRows(state, scoring, view, memory, page, rows);
  } else {
    appendPlaceRows(state, scoring, view, page, rows, list);
  }
  if (page.full()) page.rewind(start);  // never half a caption on air
}

void composeSpeedRanking(const BroadcastState& state, const HostScoring&, CaptionMemory& memory,
                         text::Appender& page) {
  CaptionPage rows;
  memory.captionActiveAsked = true;
  if (!pageCaption(memory.captionActive, state.captionTick, state.captionPages, state.vehicleCount, &rows)) {
    return;
  }
  int line = speedLineOf(state.captionKind);
  orderBySpeed(state, state.captionKind, memory);
  std::size_t start = page.length();
  appendCaptionHeader(state, page, static_cast<int>(rows.rowCount));
  long long listed = static_cast<long long>(state.drivers.size());
  for (long long k = rows.first; k <= rows.last && k <= listed; ++k) {
    const DriverEntry& d = state.drivers[speedOrderAt(state, memory, static_cast<std::size_t>(k - 1))];
    // Kinds beyond the three lines list the drivers unsorted with no speed.
    double speed = line >= 0 ? d.lineTopSpeed[line] : 0.0;
    const std::size_t mark = page.length();
    page.appendInt(k);
    page.appendChar(';');
    page.append(shortName(d.driverName).c_str());
    page.append(";0;S;0;");
    page.append(fixedText(speed, 1).c_str());
    page.append(";|", 2);
    page.commit(mark);
  }
  if (page.full()) page.rewind(start);
}

void composeFinishCaption(const BroadcastState& state, const HostScoring& scoring, CaptionMemory& memory,
                          text::Appender& page) {
  CaptionPage rows;
  memory.finishCaptionActiveAsked = true;
  if (!pageCaption(memory.finishCaptionActive, state.finishCaptionTick, state.finishCaptionPages,
                   state.vehicleCount, &rows)) {
    return;
  }
  const PlaceEntry& leader = state.placeTable[1];
  std::size_t start = page.length();
  {
    const std::size_t mark = page.length();
    page.append("|CR;");
    page.appendInt(rows.rowCount, 2, true);
    page.appendChar(';');
    page.appendInt(leader.laps, 2, true);
    page.append(";|", 2);
    page.commit(mark);
  }
  for (long long r = rows.first; r <= rows.last && r < kPlaceRows; ++r) {
    const PlaceEntry& q = state.placeTable[r];
    const HostVehicleScoring* v = hostVehicle(scoring, q.slot);
    if (!v) {
      const std::size_t mark = page.length();
      page.appendInt(r, 2, true);
      page.append(";NS;NS;S;0;NS;|");
      page.commit(mark);
      continue;
    }
    const char* letter = "T";
    char gap[64];
    if (q.laps == leader.laps) {
      text::copy(gap, sizeof gap, gapAtLine(q, leader).c_str());
    } else {
      letter = "S";
      if (v->finishStatus == kFinishFinished && v->lapsBehindLeader != 0) {
        lapsDown(gap, sizeof gap, q.laps, leader.laps);
      } else if (v->finishStatus == kFinishFinished) {
        text::copy(gap, sizeof gap, " ");
      } else {
        text::copy(gap, sizeof gap, finishStatusText(v->finishStatus));
      }
    }
    appendRow(page, r, shortName(v->driverName).c_str(), v->vehicleName, letter, v->pitStops, gap, ";|", 2);
  }
  if (page.full()) page.rewind(start);
}

}  // namespace velmora
