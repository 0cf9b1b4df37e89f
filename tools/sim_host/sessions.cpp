/*
 * Scripts a race weekend as one fixed timeline per car, then samples those timelines at a given
 * moment into the host's scoring and telemetry records. The make functions do the planning once
 * and store it in a Session; buildScoring and buildTelemetry only read it, so moments may be
 * sampled in any order and repeat exactly. The race has to be made after qualifying, whose best
 * laps set its grid. Variation comes from a hash of car, session, lap and salt, which leaves no
 * generator state to carry between calls.
 */
#include "tools/sim_host/sessions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host_records_builder/scoring_update.h"

namespace sessions {

namespace {

using velmora::host_records_builder::attachVehicles;
using velmora::host_records_builder::resetScoring;
using velmora::host_records_builder::resetTelemetry;
using velmora::host_records_builder::resetVehicle;

constexpr double kScoringInterval = 0.5;
constexpr float kFuelPerLap = 2.4f;
constexpr float kRaceRefuel = 16.0f;

// A fixed hash in [0, 1): the weekend's "randomness", the same on every run.
double noise(int car, int session, int lap, int salt) {
  // Casting before multiplying keeps the arithmetic unsigned, where overflow wraps by definition;
  // signed products this large would be undefined.
  std::uint32_t h = static_cast<std::uint32_t>(car) * 73856093u ^ static_cast<std::uint32_t>(session) * 19349663u ^
                    static_cast<std::uint32_t>(lap) * 83492791u ^ static_cast<std::uint32_t>(salt) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // Sixteen bits over 65536 reach at most 65535/65536, so 1 itself never comes out.
  return static_cast<double>(h & 0xffffu) / 65536.0;
}

struct Sectors {
  double s1, s2, s3;
};

// Session 9 and lap 0 are fixed here, so a car keeps the same sector shares all weekend. The third
// sector takes the remainder, which makes the three add up to lapTime: with both draws at 0.5, a
// 100 s lap splits into 34.1, 33.3 and 32.6.
Sectors split(int car, double lapTime) {
  double a = 0.338 + 0.006 * noise(car, 9, 0, 1);
  double b = 0.330 + 0.006 * noise(car, 9, 0, 2);
  return Sectors{lapTime * a, lapTime * b, lapTime * (1.0 - a - b)};
}

void driveLap(timeline::CarTimeline& car, int index, double lapTime, bool pitEntry) {
  Sectors s = split(index, lapTime);
  car.driveLap(s.s1, s.s2, s.s3, pitEntry);
}

// Test day, practice and qualifying: out of the garage, flying laps, back into the garage.
Session makeRun(Kind kind, const char* label, int sessionType, float endTime, int flyingLaps, double paceOffset,
                double spread, int sessionSalt) {
  Session session{};
  session.kind = kind;
  session.label = label;
  session.sessionType = sessionType;
  session.sessionEndTime = endTime;
  const auto& cars = field::cars();
  for (int i = 0; i < field::kCarCount; ++i) {
    timeline::CarTimeline& car = session.cars[i];
    // The slower cars go out first.
    double leave = 3.0 + 3.3 * static_cast<double>(field::kCarCount - 1 - i) + 4.0 * noise(i, sessionSalt, 0, 7);
    // The timeline is laid down in driving order: stand, out lap, flying laps, in lap. Marking lap
    // 0 as untimed makes fillVehicle leave the last-lap fields at -1 after the out lap.
    car.begin(0.0, 0.0);
    car.untimedLap = 0;
    car.stand(leave);
    Sectors out = split(i, cars[i].pace * 1.09);
    car.leaveGarage(out.s1, out.s2, out.s3);
    for (int lap = 1; lap <= flyingLaps; ++lap)
      driveLap(car, i, cars[i].pace + paceOffset + spread * noise(i, sessionSalt, lap, 0), false);
    driveLap(car, i, cars[i].pace * 1.12, true);
    car.driveOutOfPits(0.0, 0.0, 0.0, 0.0, false);
    session.allDoneTime = std::max(session.allDoneTime, car.endTime());
    session.startFuel[i] = kind == Kind::Qualifying ? 16.0f : 30.0f;
  }
  // The host outlasts both the cars and the session clock, so the closing game phase is still
  // sampled. Cars done at 400 with an end time of 450 give 454.
  session.hostEndTime = std::max(session.allDoneTime, static_cast<double>(endTime)) + 4.0;
  return session;
}

}  // namespace

Session makeTestDay() { return makeRun(Kind::TestDay, "Test day", 0, 330.0f, 1, 0.6, 0.6, 4); }

Session makePractice() { return makeRun(Kind::Practice, "Practice", 1, 450.0f, 2, 0.45, 0.6, 1); }

// The last argument must differ between sessions, or a car would draw the same noise in both; the
// race draws with 3 and split with 9.
Session makeQualifying() { return makeRun(Kind::Qualifying, "Qualifying", 5, 500.0f, 3, 0.05, 0.4, 2); }

Session makeRace(const Session& qualifying) {
  Session race{};
  race.kind = Kind::Race;
  race.label = "Race";
  race.sessionType = 7;
  race.sessionEndTime = 3600.0f;
  race.greenTime = 10.0;
  const auto& cars = field::cars();

  std::array<int, field::kCarCount> order{};
  for (int i = 0; i < field::kCarCount; ++i) order[i] = i;
  double end = qualifying.hostEndTime;
  // Best laps are compared as they are, so each car needs a timed lap: the negative value for "no
  // lap" would sort to the front. Three flying laps per car guarantee one. Ties keep car order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return qualifying.cars[a].bestLapAt(end) < qualifying.cars[b].bestLapAt(end);
  });
  // Turns the list of cars by slot into a slot by car: order 2, 0, 1 gives grid 1, 2, 0.
  for (int slot = 0; slot < field::kCarCount; ++slot) race.grid[order[slot]] = slot;

  const double lapLength = field::kLapLength;
  for (int i = 0; i < field::kCarCount; ++i) {
    const field::Car& plan = cars[i];
    timeline::CarTimeline& car = race.cars[i];
    car.begin(0.0, 0.0);
    car.firstLapStart = race.greenTime;
    car.stand(race.greenTime + 0.35 * race.grid[i]);  // the grid gets away row by row
    for (int lap = 1; lap <= field::kRaceLaps; ++lap) {
      // The last term shrinks by 0.05 s a lap and reaches zero on the final lap, so cars tend to
      // get faster as the race goes on.
      double lapTime = plan.pace + 0.30 + 0.5 * noise(i, 3, lap, 0) + 0.05 * (field::kRaceLaps - lap);
      if (lap == 1) lapTime += 2.5;
      if (i == 0 && lap == 8) lapTime = 84.712;  // the winner's record lap
      Sectors s = split(i, lapTime);
      // A stop spans two laps: raceStopLap ends with the pit entry, and the next lap begins with
      // the stand. For a stop on lap 5, lap 6 takes this branch. A raceStand of zero means no
      // stop.
      if (plan.raceStand > 0.0f && lap == plan.raceStopLap + 1)
        car.driveOutOfPits(plan.raceStand, s.s1, s.s2, s.s3, true);
      else
        car.driveLap(s.s1, s.s2, s.s3, plan.raceStand > 0.0f && lap == plan.raceStopLap);
    }
    // The full race is laid out first so that arrivalAt can tell when the retirement point is
    // reached; stopAt then cuts off the rest. A retireLap of 4 stops the car after 3.55 laps.
    if (plan.retireLap > 0) {
      car.retireTime = car.arrivalAt((plan.retireLap - 1 + 0.55) * lapLength);
      car.stopAt(car.retireTime);
    }
    race.startFuel[i] = 58.0f;
  }

  // The flag falls for the leader at the full distance; every other car takes
  // it on its next crossing of the line.
  for (const auto& car : race.cars) race.winnerTime = std::min(race.winnerTime, car.arrivalAt(field::kRaceLaps * lapLength));
  // This needs its own pass, since winnerTime is known only once all cars have been looked at.
  for (auto& car : race.cars) {
    if (car.retireTime != timeline::kNever) {
      race.allDoneTime = std::max(race.allDoneTime, car.retireTime);
      continue;
    }
    for (int lap = 1; lap <= field::kRaceLaps; ++lap) {
      double crossing = car.arrivalAt(lap * lapLength);
      // Equality counts, or the winner would miss its own flag. With the winner at 900, a car
      // crossing at 880 and 965 finishes at 965. The search always succeeds, because no running
      // car completes the full distance before winnerTime.
      if (crossing >= race.winnerTime) {
        car.finishTime = crossing;
        car.stopAt(crossing);
        break;
      }
    }
    race.allDoneTime = std::max(race.allDoneTime, car.finishTime);
  }
  // Comes last because finishCaptionEnd reads both winnerTime and allDoneTime.
  race.hostEndTime = finishCaptionEnd(race) + 3.0;
  return race;
}

double finishCaptionEnd(const Session& race) {
  // Scoring updates come every half second; the plug-in notes the winner's
  // flag on the first update that shows it.
  double winnerSeen = std::ceil(race.winnerTime / kScoringInterval) * kScoringInterval;
  double start = std::max(race.allDoneTime, winnerSeen + 20.0);
  // Moves to the next update strictly after start, even when start already falls on one: 930.0
  // becomes 930.5.
  start = (std::floor(start / kScoringInterval) + 1.0) * kScoringInterval;
  int pages = field::kCarCount / 10 + 1;
  return start + (pages + 1) * 6.0;
}

// Answers car indexes, front first. Races rank by distance, the other sessions by best lap so far;
// full ties fall back to grid slot or car index.
std::array<int, field::kCarCount> runningOrder(const Session& session, double time) {
  std::array<int, field::kCarCount> order{};
  for (int i = 0; i < field::kCarCount; ++i) order[i] = i;
  if (session.kind == Kind::Race) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const auto& ca = session.cars[a];
      const auto& cb = session.cars[b];
      bool outA = time >= ca.retireTime, outB = time >= cb.retireTime;
      // Retired cars go behind all others, however far they got; among themselves they still rank
      // by distance.
      if (outA != outB) return outB;
      double da = ca.distanceAt(time), db = cb.distanceAt(time);
      if (da != db) return da > db;  // further round the track
      double ta = ca.arrivalAt(da), tb = cb.arrivalAt(db);
      if (ta != tb) return ta < tb;
      return session.grid[a] < session.grid[b];
    });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      double ba = session.cars[a].bestLapAt(time), bb = session.cars[b].bestLapAt(time);
      // A negative best lap means none yet, so it is swapped for a huge one to rank behind every
      // timed car.
      if (ba < 0.0) ba = 1e9;
      if (bb < 0.0) bb = 1e9;
      return ba < bb;
    });
  }
  return order;
}

namespace {

// Outside the race the clock alone ends the session, even with cars still out; the race ends when
// its last car has finished or retired.
std::uint8_t gamePhase(const Session& session, double time) {
  if (session.kind != Kind::Race) return time < session.sessionEndTime ? 5 : 8;
  if (time < 3.0) return 0;
  if (time < session.greenTime) return 4;
  return time < session.allDoneTime ? 5 : 8;
}

// place counts from 1, and order[place - 1] must be index, since the gaps are taken from the
// neighbours in order.
void fillVehicle(const Session& session, int index, double time, int place,
                 const std::array<int, field::kCarCount>& order, HostVehicleScoring& out) {
  const timeline::CarTimeline& car = session.cars[index];
  const field::Car& plan = field::cars()[index];
  char vehicle[sizeof out.vehicleName];
  field::vehicleName(plan, vehicle, sizeof vehicle);
  resetVehicle(out, plan.driver, vehicle, place);

  const double lapLength = field::kLapLength;
  double distance = car.distanceAt(time);
  int laps = car.lapsCompletedAt(time);
  double into = distance - laps * lapLength;
  out.lapsCompleted = static_cast<std::int16_t>(laps);
  out.lapDistance = static_cast<float>(into);
  // The third sector is reported as 0, not 3.
  out.sector = into < field::kSector1End ? 1 : into < field::kSector2End ? 2 : 0;
  out.finishStatus = time >= car.finishTime ? 1 : time >= car.retireTime ? 2 : 0;
  out.bestLap = static_cast<float>(car.bestLapAt(time));
  out.lastLap = out.lastSector1 = out.lastSector2 = -1.0f;
  // Laps count from 0, so the last completed one is laps - 1, and laps itself is the one under
  // way.
  if (laps > 0 && laps - 1 != car.untimedLap) {
    timeline::LapTiming last = car.lap(laps - 1);
    out.lastLap = static_cast<float>(last.time);
    out.lastSector1 = static_cast<float>(last.sector1);
    out.lastSector2 = static_cast<float>(last.sector2);
  }
  timeline::LapTiming current = car.lap(laps);
  bool running = out.finishStatus == 0;
  out.lapStartTime = static_cast<float>(std::isfinite(current.start) ? current.start : time);
  out.currentSector1 = running && into >= field::kSector1End ? static_cast<float>(current.sector1) : -1.0f;
  out.currentSector2 = running && into >= field::kSector2End ? static_cast<float>(current.sector2) : -1.0f;
  out.pitStops = static_cast<std::int16_t>(car.pitStopsAt(time));
  out.isPlayer = plan.player ? 1 : 0;
  out.inPits = car.inPitsAt(time) ? 1 : 0;
  out.localVelocity[2] = static_cast<float>(-car.speedAt(time));

  if (place > 1) {
    const timeline::CarTimeline& ahead = session.cars[order[place - 2]];
    if (session.kind == Kind::Race) {
      // Time is held at the car's finish or retirement, so its gap freezes there instead of
      // growing while it stands.
      double seen = std::min({time, car.finishTime, car.retireTime});
      double mine = car.distanceAt(seen);
      // On the grid the gap is the time since the car ahead got away.
      double reached = mine > 0.0 ? ahead.arrivalAt(mine) : ahead.departureFrom(0.0);
      // The gap is how long ago the car ahead passed this car's position: there at 100.0 against
      // 101.4 gives 1.4.
      out.timeBehindNext = std::isfinite(reached) && seen > reached ? static_cast<float>(seen - reached) : 0.0f;
      double leaderDistance = session.cars[order[0]].distanceAt(time);
      // Only whole laps count, so 1.1 laps behind gives 1. The small addend keeps an exact lap
      // from rounding down to one fewer.
      out.lapsBehindLeader = static_cast<std::int32_t>(std::floor((leaderDistance - distance) / lapLength + 1e-9));
    } else {
      double mine = car.bestLapAt(time), theirs = ahead.bestLapAt(time);
      out.timeBehindNext = mine > 0.0 && theirs > 0.0 ? static_cast<float>(mine - theirs) : 0.0f;
    }
  }
}

}  // namespace

// Entries in vehicles are indexed by car, not by place, so a car keeps its entry when the order
// changes.
void buildScoring(const Session& session, double time, HostScoring& scoring,
                  std::array<HostVehicleScoring, field::kCarCount>& vehicles) {
  resetScoring(scoring, field::kTrackName, session.sessionType);
  scoring.sessionTime = static_cast<float>(time);
  scoring.sessionEndTime = session.sessionEndTime;
  scoring.maxLaps = session.kind == Kind::Race ? field::kRaceLaps : 2147483647;
  scoring.lapLength = field::kLapLength;
  scoring.gamePhase = gamePhase(session, time);
  if (session.kind == Kind::Race) {
    scoring.redLights = 5;
    // One light per second from 3.0, capped at five: 4.5 gives 2, and from 7.0 to the green it
    // stays at 5.
    if (scoring.gamePhase == 4) scoring.startLight = static_cast<std::uint8_t>(std::min(5.0, std::floor(time - 3.0) + 1.0));
    if (scoring.gamePhase >= 5) scoring.startLight = 6;
  }
  // A local yellow in the last sector for a while in practice.
  if (session.kind == Kind::Practice && time >= 200.0 && time < 230.0) scoring.sectorYellow[2] = 1;
  scoring.ambientTemp = static_cast<float>(19.5 + 0.002 * time);
  scoring.trackTemp = static_cast<float>(27.0 + 0.004 * time);
  std::array<int, field::kCarCount> order = runningOrder(session, time);
  for (int place = 1; place <= field::kCarCount; ++place)
    fillVehicle(session, order[place - 1], time, place, order, vehicles[order[place - 1]]);
  attachVehicles(scoring, vehicles.data(), vehicles.size());
}

void buildTelemetry(const Session& session, double time, HostTelemetry& telemetry) {
  const int player = field::playerIndex();
  const timeline::CarTimeline& car = session.cars[player];
  resetTelemetry(telemetry);
  double distance = car.distanceAt(time);
  int laps = car.lapsCompletedAt(time);
  double phase = (distance - laps * field::kLapLength) / field::kLapLength;
  double base = car.speedAt(time);
  const double pi = 3.14159265358979;
  // Corners and straights: the speed swings around the mean seven times a lap.
  double swing = base > 30.0 ? 0.16 : 0.0;
  double wave = std::sin(2.0 * pi * 7.0 * phase);
  double speed = base * (1.0 + swing * wave);
  // The time derivative of speed with base held constant, so acceleration, throttle and brake
  // agree with the speed curve.
  double accel = base * swing * std::cos(2.0 * pi * 7.0 * phase) * 2.0 * pi * 7.0 * base / field::kLapLength;
  telemetry.lapNumber = laps;
  telemetry.localVelocity[2] = static_cast<float>(-speed);
  telemetry.longitudinalAccel = static_cast<float>(accel);
  telemetry.lateralAccel = static_cast<float>(base > 30.0 ? 16.0 * std::sin(2.0 * pi * 5.0 * phase + 1.0) : 0.3);
  double kmh = speed * 3.6;
  // Each gear covers 48 km/h and the revs climb across that band: 130 km/h is gear 3 at about 7229
  // rpm.
  telemetry.gear = kmh < 1.0 ? 0 : std::min(6, 1 + static_cast<int>(kmh / 48.0));
  telemetry.engineRpm = static_cast<float>(kmh < 1.0 ? 1150.0 : 3900.0 + std::fmod(kmh, 48.0) / 48.0 * 4700.0);
  telemetry.engineMaxRpm = 8800.0f;
  telemetry.throttle = static_cast<float>(kmh < 1.0 ? 0.0 : accel > 0.0 ? std::min(1.0, 0.55 + accel / 12.0) : 0.05);
  telemetry.brake = static_cast<float>(accel < -4.0 ? std::min(1.0, -accel / 14.0) : 0.0);
  telemetry.waterTemp = static_cast<float>(78.0 + std::min(14.0, time / 40.0));
  telemetry.oilTemp = static_cast<float>(86.0 + std::min(22.0, time / 30.0));
  float fuel = session.startFuel[player] - kFuelPerLap * static_cast<float>(distance / field::kLapLength);
  if (session.kind == Kind::Race && !car.stopTimes().empty()) {
    double stop = car.stopTimes().front();
    double stand = field::cars()[player].raceStand;
    // Fuel flows in evenly over the stand: 4 s into an 8 s stand adds 8 of the 16. A recorded stop
    // implies a raceStand above zero, so the division holds.
    if (time > stop) fuel += kRaceRefuel * static_cast<float>(std::min(1.0, (time - stop) / stand));
  }
  telemetry.fuel = std::max(0.0f, fuel);
  // A touch at the start of the race leaves a dent.
  if (session.kind == Kind::Race && laps >= 1) telemetry.dentSeverity[1] = 1;
  // Damage is derived from completed laps rather than remembered, so sampling an earlier time
  // shows the car without it.
  if (session.kind == Kind::Race && laps >= 7) telemetry.dentSeverity[5] = 2;
}

}  // namespace sessions
