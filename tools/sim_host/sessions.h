// The three sessions of the weekend as the host plays them: each car's path,
// the session clock, and the host records built from them at any moment.
#pragma once

#include <array>
#include <vector>

#include "host_api/host_records.h"
#include "tools/sim_host/field.h"
#include "tools/sim_host/timeline.h"

namespace sessions {

enum class Kind { TestDay, Practice, Qualifying, Race };

struct Session {
  Kind kind;
  const char* label;
  int sessionType;
  float sessionEndTime;
  std::array<timeline::CarTimeline, field::kCarCount> cars;
  std::array<int, field::kCarCount> grid{};  // grid slot per car in a race
  double greenTime = 0.0;                    // race: lights out
  double winnerTime = timeline::kNever;      // race: the winner takes the flag
  double allDoneTime = 0.0;                  // every car has finished, retired or is back in its garage
  double hostEndTime = 0.0;                  // the host ends the session here
  std::array<float, field::kCarCount> startFuel{};
};

Session makeTestDay();
Session makePractice();
Session makeQualifying();
// The race grid follows the qualifying order: best lap first.
Session makeRace(const Session& qualifying);

// The places of every car at `time`, place 1 first, as host indexes.
std::array<int, field::kCarCount> runningOrder(const Session& session, double time);

// Fills the scoring record and the vehicle array for `time`.
void buildScoring(const Session& session, double time, HostScoring& scoring,
                  std::array<HostVehicleScoring, field::kCarCount>& vehicles);

// The player's telemetry for `time`.
void buildTelemetry(const Session& session, double time, HostTelemetry& telemetry);

// The race's finish caption is over by this session time: it starts on the
// first update more than 20 s after the winner's flag with the session over.
double finishCaptionEnd(const Session& race);

}  // namespace sessions
