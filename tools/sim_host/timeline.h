// One car's path through a session: distance along the track against session
// time, as a chain of straight pieces (driving at a steady speed or
// standing). Lap and sector times, pit states and places all follow from it,
// so the host's records always agree with each other.
#pragma once

#include <limits>
#include <vector>

namespace timeline {

constexpr double kNever = std::numeric_limits<double>::infinity();

struct Knot {
  double time;      // session time, seconds
  double distance;  // total distance: laps * lap length + distance into the lap, metres
};

struct LapTiming {
  double start;    // session time at which the lap began
  double sector1;  // seconds from the start to the sector-1 line
  double sector2;  // seconds from the start to the sector-2 line (cumulative)
  double time;     // lap time, seconds
};

class CarTimeline {
 public:
  // Builders, in time order.
  void begin(double time, double distance);
  void stand(double seconds);
  void drive(double metres, double seconds);
  // Drives the rest of the current lap in the given sector times; a lap that
  // ends in the pit lane (pitEntry) drives its last 300 m at the limiter.
  void driveLap(double sector1, double sector2, double sector3, bool pitEntry);
  // From the line: through the pit lane, standing `standing` seconds in the box,
  // then the rest of the lap in the given sector times. A standing time of
  // zero stays in the box for good (the car is back in its garage). A stop
  // that is a tyre and fuel stop counts in the host's pit-stop tally.
  void driveOutOfPits(double standing, double sector1, double sector2, double sector3, bool countsAsStop);
  // From the garage at the line: through the pit lane and round the lap.
  void leaveGarage(double sector1, double sector2, double sector3);
  // Ends the path here: the car stands where it is from `time` on.
  void stopAt(double time);

  double distanceAt(double time) const;
  double speedAt(double time) const;  // metres per second
  // First time the car reaches `distance`; kNever when it never does.
  double arrivalAt(double distance) const;
  // Last time the car is at `distance` or before it; kNever while it stands there for good.
  double departureFrom(double distance) const;

  int lapsCompletedAt(double time) const;
  LapTiming lap(int index) const;  // lap `index`, 0-based, which must have been completed or begun
  double bestLapAt(double time) const;  // -1 when no timed lap is completed
  bool inPitsAt(double time) const;
  int pitStopsAt(double time) const;
  const std::vector<double>& stopTimes() const { return stopTimes_; }
  double endTime() const { return knots_.empty() ? 0.0 : knots_.back().time; }

  int untimedLap = -1;            // the out-lap from the garage has no time
  double firstLapStart = kNever;  // race: the first lap runs from the lights, not from the car's launch
  double finishTime = kNever;  // race: when the car took the flag
  double retireTime = kNever;  // race: when the car stopped for good

 private:
  double lapStart(int index) const;
  void addPitRange(double from, double to) { pitRanges_.push_back({from, to}); }

  std::vector<Knot> knots_;
  std::vector<Knot> pitRanges_;  // distance ranges (time field: from, distance field: to)
  std::vector<double> stopTimes_;
};

}  // namespace timeline
