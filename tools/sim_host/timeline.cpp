/*
 * Builds a car's path by appending time and distance knots, then answers questions about it by
 * binary search and linear interpolation between neighbouring knots. The path must start with
 * begin, since the other builders continue from the last knot. Lap, sector and best times are
 * worked out from the moments the path crosses the lines, while pit ranges and stop times are
 * noted as the path is built. The searches rely on time and distance not decreasing along the
 * chain.
 */
#include "tools/sim_host/timeline.h"

#include <algorithm>
#include <cmath>

#include "tools/sim_host/field.h"

namespace timeline {

namespace {

constexpr double kPitLaneSpeed = 22.0;  // metres per second, the limiter
// Pit entry is measured back from the line, the box and the exit forward from it, so a visit to
// the pits spans the end of one lap and the start of the next.
constexpr double kPitEntryLength = 300.0;
constexpr double kBoxDistance = 40.0;
constexpr double kPitExitDistance = 250.0;

double lapLength() { return field::kLapLength; }

}  // namespace

void CarTimeline::begin(double time, double distance) { knots_.assign(1, Knot{time, distance}); }

void CarTimeline::stand(double seconds) {
  Knot last = knots_.back();
  knots_.push_back(Knot{last.time + seconds, last.distance});
}

void CarTimeline::drive(double metres, double seconds) {
  Knot last = knots_.back();
  knots_.push_back(Knot{last.time + seconds, last.distance + metres});
}

void CarTimeline::driveLap(double sector1, double sector2, double sector3, bool pitEntry) {
  // The small tolerance puts a car whose summed distance falls a hair short of the line on the new
  // lap; otherwise it would drive only that sliver.
  double lapBase = std::floor(knots_.back().distance / lapLength() + 1e-9) * lapLength();
  double into = knots_.back().distance - lapBase;
  const double lines[3] = {field::kSector1End, field::kSector2End, lapLength()};
  const double times[3] = {sector1, sector2, sector3};
  double sectorStart = 0.0;
  for (int sector = 0; sector < 3; ++sector) {
    double end = lines[sector];
    if (into < end) {
      // Just the part of the sector still ahead is driven, at the sector's own pace: with half of
      // it left, share is 0.5 and a 30 s sector takes 15 s.
      double share = (end - std::max(into, sectorStart)) / (end - sectorStart);
      if (pitEntry && sector == 2) {
        double entry = lapLength() - kPitEntryLength;
        double before = entry - std::max(into, sectorStart);
        drive(before, times[sector] * before / (end - sectorStart));
        addPitRange(lapBase + entry, lapBase + lapLength());
        // The last 300 m take 300 / 22, about 13.6 s, so sector3 sets only the pace before the pit
        // entry.
        drive(kPitEntryLength, kPitEntryLength / kPitLaneSpeed);
      } else {
        drive(end - std::max(into, sectorStart), times[sector] * share);
      }
      into = end;
    }
    sectorStart = end;
  }
}

void CarTimeline::driveOutOfPits(double standing, double sector1, double sector2, double sector3,
                                 bool countsAsStop) {
  double lapBase = knots_.back().distance;
  drive(kBoxDistance, kBoxDistance / kPitLaneSpeed);
  // The car stays in its box: the pit range ends there, 40 m past the line, and no further knot is
  // added, so distanceAt keeps returning that spot.
  if (standing <= 0.0) {
    addPitRange(lapBase, lapBase + kBoxDistance);
    return;
  }
  if (countsAsStop) stopTimes_.push_back(knots_.back().time);
  stand(standing);
  drive(kPitExitDistance - kBoxDistance, (kPitExitDistance - kBoxDistance) / kPitLaneSpeed);
  addPitRange(lapBase, lapBase + kPitExitDistance);
  double share = (field::kSector1End - kPitExitDistance) / field::kSector1End;
  drive(field::kSector1End - kPitExitDistance, sector1 * share);
  driveLap(sector1, sector2, sector3, false);
}

void CarTimeline::leaveGarage(double sector1, double sector2, double sector3) {
  double lapBase = knots_.back().distance;
  addPitRange(lapBase, lapBase + kPitExitDistance);
  drive(kPitExitDistance, kPitExitDistance / kPitLaneSpeed);
  double share = (field::kSector1End - kPitExitDistance) / field::kSector1End;
  drive(field::kSector1End - kPitExitDistance, sector1 * share);
  driveLap(sector1, sector2, sector3, false);
}

void CarTimeline::stopAt(double time) {
  // The position has to be read before the later knots are dropped, as it is interpolated from
  // them.
  double distance = distanceAt(time);
  while (knots_.size() > 1 && knots_.back().time >= time) knots_.pop_back();
  if (knots_.back().time < time) knots_.push_back(Knot{time, distance});
  while (!pitRanges_.empty() && pitRanges_.back().time > distance) pitRanges_.pop_back();
  while (!stopTimes_.empty() && stopTimes_.back() > time) stopTimes_.pop_back();
}

double CarTimeline::distanceAt(double time) const {
  if (knots_.empty()) return 0.0;
  if (time <= knots_.front().time) return knots_.front().distance;
  auto next = std::upper_bound(knots_.begin(), knots_.end(), time,
                               [](double t, const Knot& knot) { return t < knot.time; });
  if (next == knots_.end()) return knots_.back().distance;
  const Knot& before = *(next - 1);
  return before.distance + (next->distance - before.distance) * (time - before.time) / (next->time - before.time);
}

double CarTimeline::speedAt(double time) const {
  auto next = std::upper_bound(knots_.begin(), knots_.end(), time,
                               [](double t, const Knot& knot) { return t < knot.time; });
  if (next == knots_.begin() || next == knots_.end()) return 0.0;
  const Knot& before = *(next - 1);
  return (next->distance - before.distance) / (next->time - before.time);
}

double CarTimeline::arrivalAt(double distance) const {
  // Lower bound picks the first knot at or beyond distance, so a standing piece yields the moment
  // it began. With knots at 40 m at 10 s and 14 s, arrivalAt(40) is 10 and departureFrom(40) is
  // 14.
  auto next = std::lower_bound(knots_.begin(), knots_.end(), distance,
                               [](const Knot& knot, double d) { return knot.distance < d; });
  if (next == knots_.end()) return kNever;
  if (next == knots_.begin()) return next->time;
  const Knot& before = *(next - 1);
  return before.time + (next->time - before.time) * (distance - before.distance) / (next->distance - before.distance);
}

double CarTimeline::departureFrom(double distance) const {
  auto next = std::upper_bound(knots_.begin(), knots_.end(), distance,
                               [](double d, const Knot& knot) { return d < knot.distance; });
  if (next == knots_.end()) return kNever;
  if (next == knots_.begin()) return next->time;
  const Knot& before = *(next - 1);
  return before.time + (next->time - before.time) * (distance - before.distance) / (next->distance - before.distance);
}

int CarTimeline::lapsCompletedAt(double time) const {
  return static_cast<int>(std::floor(distanceAt(time) / lapLength() + 1e-9));
}

double CarTimeline::lapStart(int index) const {
  if (index == 0 && firstLapStart != kNever) return firstLapStart;
  // Without a set start, the first lap runs from the moment the car moves off, so time spent
  // waiting at the start does not count.
  if (index == 0) return departureFrom(knots_.empty() ? 0.0 : knots_.front().distance);
  return arrivalAt(index * lapLength());
}

LapTiming CarTimeline::lap(int index) const {
  double base = index * lapLength();
  double start = lapStart(index);
  LapTiming timing{start, arrivalAt(base + field::kSector1End) - start, arrivalAt(base + field::kSector2End) - start,
                   arrivalAt(base + lapLength()) - start};
  return timing;
}

double CarTimeline::bestLapAt(double time) const {
  double best = -1.0;
  int laps = lapsCompletedAt(time);
  for (int index = 0; index < laps; ++index) {
    if (index == untimedLap) continue;
    double lapTime = lap(index).time;
    if (best < 0.0 || lapTime < best) best = lapTime;
  }
  return best;
}

bool CarTimeline::inPitsAt(double time) const {
  double distance = distanceAt(time);
  // Ranges hold total distance, so standing still in the box keeps the car in the pits. Both ends
  // count: the entry range and the exit range meet at the line without a gap.
  for (const Knot& range : pitRanges_)
    if (distance >= range.time && distance <= range.distance) return true;
  return false;
}

int CarTimeline::pitStopsAt(double time) const {
  return static_cast<int>(std::count_if(stopTimes_.begin(), stopTimes_.end(), [&](double t) { return t <= time; }));
}

}  // namespace timeline
