#include "output/field_feed.h"

#include <cmath>
#include <cstring>

#include "output/captions.h"
#include "state/broadcast_state.h"
#include "state/field_view.h"
#include "state/operator_data.h"
#include "text/text.h"

namespace velmora {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the field feed is little-endian: its records are written as the machine lays them out"
#endif

namespace {

// The feed passes the host's codes on as they are: its names for them are the host's.
static_assert(VELMORA_FEED_SESSION_TEST_DAY == kSessionTestDay && VELMORA_FEED_SESSION_QUALIFYING == kSessionQualifying &&
                  VELMORA_FEED_SESSION_WARM_UP == kSessionWarmUp && VELMORA_FEED_SESSION_RACE == kSessionRace,
              "session types");
static_assert(VELMORA_FEED_PHASE_BEFORE_SESSION == kPhaseBeforeSession && VELMORA_FEED_PHASE_COUNTDOWN == kPhaseCountdown &&
                  VELMORA_FEED_PHASE_GREEN == kPhaseGreenFlag && VELMORA_FEED_PHASE_FULL_COURSE_YELLOW == kPhaseFullCourseYellow &&
                  VELMORA_FEED_PHASE_SESSION_OVER == kPhaseSessionOver,
              "game phases");
static_assert(VELMORA_FEED_RUNNING == kFinishNone && VELMORA_FEED_FINISHED == kFinishFinished &&
                  VELMORA_FEED_RETIRED == kFinishDidNotFinish && VELMORA_FEED_DISQUALIFIED == kFinishDisqualified,
              "finish statuses");

// A time the plug-in holds, or 0 for none: the host's 0 or less, the
// plug-in's 400000 and anything not finite.
inline float timeOrZero(float t) { return t > 0.0f && t < kNoTime ? t : 0.0f; }
// A measure (a distance, a temperature) that is a finite number, else 0.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A host text of N bytes into a feed array with room for a terminator: the
// whole array copied, the rest zero, so a name of full length still ends.
template <std::size_t N, std::size_t M>
inline void putText(char (&to)[N], const char (&from)[M]) {
  static_assert(N > M, "room for the terminator");
  std::memcpy(to, from, M);
  std::memset(to + M, 0, N - M);
}

// A text the plug-in made (NUL-terminated within its array) cut to the feed's array.
template <std::size_t N, std::size_t M>
inline void putMadeText(char (&to)[N], const char (&from)[M]) {
  constexpr std::size_t kCopy = N < M ? N : M;
  std::memcpy(to, from, kCopy);
  if (N > kCopy) std::memset(to + kCopy, 0, N - kCopy);
  to[N - 1] = '\0';
}

std::uint8_t captionKindCode(CaptionKind kind) {
  switch (kind) {
    case CaptionKind::kRunningOrder: return VELMORA_FEED_CAPTION_RUNNING_ORDER;
    case CaptionKind::kQualifying: return VELMORA_FEED_CAPTION_QUALIFYING;
    case CaptionKind::kPitStops: return VELMORA_FEED_CAPTION_PIT_STOPS;
    case CaptionKind::kLastLaps: return VELMORA_FEED_CAPTION_LAST_LAPS;
    case CaptionKind::kFastestLaps: return VELMORA_FEED_CAPTION_FASTEST_LAPS;
    case CaptionKind::kSpeedFinishLine: return VELMORA_FEED_CAPTION_SPEED_FINISH_LINE;
    case CaptionKind::kSpeedSector1: return VELMORA_FEED_CAPTION_SPEED_SECTOR1;
    case CaptionKind::kSpeedSector2: return VELMORA_FEED_CAPTION_SPEED_SECTOR2;
    default: return VELMORA_FEED_CAPTION_OTHER;
  }
}

std::uint8_t cameraRequestCode(int request) {
  switch (request) {
    case kCameraNext: return VELMORA_FEED_CAMERA_NEXT;
    case kCameraPrev: return VELMORA_FEED_CAMERA_PREVIOUS;
    case kCameraMine: return VELMORA_FEED_CAMERA_PLAYER;
    default: return VELMORA_FEED_CAMERA_NONE;
  }
}

inline std::uint8_t clampByte(long long v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline std::int16_t clampShort(long long v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Pages of a caption that hold rows: its time runs for (budget + 1) pages,
// the rows for as many pages as the field fills; at least one, so that a
// caption on air always has a page to name (over an empty field, one page
// without rows).
std::uint8_t captionPagesWithRows(std::int32_t budget, std::int32_t vehicleCount) {
  long long rows = vehicleCount > 0 ? vehicleCount : 0;
  long long filled = (rows + kCaptionRowsPerPage - 1) / kCaptionRowsPerPage;
  long long timed = static_cast<long long>(budget) + 1;
  long long pages = filled < timed ? filled : timed;
  return clampByte(pages < 1 ? 1 : pages);
}

// The page a caption is on, as readers count it: the time of a caption runs
// one page past its rows (and the field can shrink under a running one), so
// the race page's own count goes past the pages with rows near the end. Those
// last seconds show no rows of their own: they are reported as the last page
// with rows, so a reader's "page N of M" never has N above M.
void putCaptionPage(VelmoraFeedSession& s, std::uint8_t kind, std::int32_t onAir, std::int32_t budget,
                    std::int32_t vehicleCount) {
  s.captionKind = kind;
  s.captionPageCount = captionPagesWithRows(budget, vehicleCount);
  const std::uint8_t page = clampByte(onAir);
  s.captionPage = page < s.captionPageCount ? page : s.captionPageCount;
}

// Host indexes of the feed's cars in place order. The usual field (places 1
// to n, one car each) is read off the view; any other is sorted by place,
// host order kept among equals, cars without a place (0) last.
int orderByPlace(const HostScoring& scoring, const FieldView& view, int cars, std::uint8_t* order) {
  bool usual = true;
  for (int p = 1; p <= cars; ++p) {
    const int index = view.hostCarInPlace[p];
    if (index < 0 || index >= cars) {
      usual = false;
      break;
    }
    order[p - 1] = static_cast<std::uint8_t>(index);
  }
  if (usual) return cars;
  std::uint16_t start[257] = {};
  for (int i = 0; i < cars; ++i) {
    const int key = scoring.vehicles[i].place == 0 ? 256 : scoring.vehicles[i].place;
    ++start[key];
  }
  std::uint16_t running = 0;
  for (int key = 1; key <= 256; ++key) {
    const std::uint16_t here = start[key];
    start[key] = running;
    running = static_cast<std::uint16_t>(running + here);
  }
  for (int i = 0; i < cars; ++i) {
    const int key = scoring.vehicles[i].place == 0 ? 256 : scoring.vehicles[i].place;
    order[start[key]++] = static_cast<std::uint8_t>(i);
  }
  return cars;
}

void composeSession(const BroadcastState& state, const HostScoring& scoring, const FieldFeedReports& reports, int cars,
                    VelmoraFeedSession& s) {
  putText(s.trackName, scoring.trackName);
  s.sessionType = scoring.sessionType;
  s.sessionTime = finiteOrZero(scoring.sessionTime);
  s.sessionEndTime = finiteOrZero(scoring.sessionEndTime) > 0.0f ? scoring.sessionEndTime : 0.0f;
  s.raceLaps = scoring.maxLaps;
  s.lapLength = finiteOrZero(scoring.lapLength);
  s.ambientTemp = finiteOrZero(scoring.ambientTemp);
  s.trackTemp = finiteOrZero(scoring.trackTemp);
  s.greenLightTime = timeOrZero(state.greenLightTime);
  s.winnerFinishTime = timeOrZero(state.winnerFinishTime);
  s.hostCarCount = scoring.vehicleCount > 0 ? scoring.vehicleCount : 0;
  s.gamePhase = scoring.gamePhase;
  s.sectorYellow[0] = scoring.sectorYellow[0];
  s.sectorYellow[1] = scoring.sectorYellow[1];
  s.sectorYellow[2] = scoring.sectorYellow[2];
  s.startLight = scoring.startLight;
  s.redLights = scoring.redLights;
  s.sessionFlags = static_cast<std::uint8_t>((state.lastGamePhase >= 0 ? VELMORA_FEED_SESSION_STARTED : 0) |
                                             (state.inRealTime ? VELMORA_FEED_IN_REAL_TIME : 0) |
                                             (state.monitorMode == 1 ? VELMORA_FEED_TOWER_ON : 0) |
                                             (state.monitorSubMode != 0 ? VELMORA_FEED_TOWER_LIVE : 0));
  s.cameraRequest = cameraRequestCode(state.cameraRequest);
  const bool focusInField = state.focusSlot >= 0 && state.focusSlot < cars;
  s.focusSlot = static_cast<std::int16_t>(focusInField ? state.focusSlot : -1);
  s.focusPlace = static_cast<std::int16_t>(focusInField ? scoring.vehicles[state.focusSlot].place : 0);
  s.playerSlot = static_cast<std::int16_t>(state.focusMode == FocusMode::kPlayerKnown && isValidSlot(state.playerSlot) ? state.playerSlot : -1);
  s.seekTargetPlace = state.placeSeekActive ? clampShort(state.targetPlace) : static_cast<std::int16_t>(0);
  // What the race page put on air in this update (composing it pages the caption).
  s.captionKind = VELMORA_FEED_CAPTION_NONE;
  s.captionPage = 0;
  s.captionPageCount = 0;
  if (scoring.sessionType == kSessionRace) {
    if (state.finishCaptionActive > 0) {
      putCaptionPage(s, VELMORA_FEED_CAPTION_FINISHING_ORDER, state.finishCaptionActive, state.finishCaptionPages,
                     state.vehicleCount);
    } else if (state.captionActive > 0) {
      putCaptionPage(s, captionKindCode(state.captionKind), state.captionActive, state.captionPages,
                     state.vehicleCount);
    }
  }
  s.reserved127 = 0;
  s.towerFirstRow = clampShort(state.towerFirstRow);
  s.towerLastRow = clampShort(state.towerLastRow);
  s.lastCommandSequence = reports.lastCommandSequence;
  s.commandsRefused = reports.commandsRefused;
  s.settingsProblemCount = reports.settingsProblemCount;
  static_assert(sizeof s.settingsFirstProblem == sizeof reports.settingsFirstProblem, "the problem's text");
  std::memcpy(s.settingsFirstProblem, reports.settingsFirstProblem, sizeof s.settingsFirstProblem);
  s.settingsFirstProblem[sizeof s.settingsFirstProblem - 1] = '\0';
  s.commandSegmentRepairs = reports.commandSegmentRepairs;
  s.commandReaderResyncs = reports.commandReaderResyncs;
  std::memset(s.reserved248, 0, sizeof s.reserved248);
}

void composeCar(const BroadcastState& state, const HostScoring& scoring, const FieldView& view, int index,
                int leaderLaps, VelmoraFeedCar& c) {
  const HostVehicleScoring& host = scoring.vehicles[index];
  const VehicleSlot& slot = state.slots[index];
  const CarView& names = view.cars[index];
  const DriverEntry* record = names.record;
  putText(c.driverName, host.driverName);
  putText(c.vehicleName, host.vehicleName);
  putText(c.teamName, slot.teamName);
  putMadeText(c.shortName, names.shortName.text);
  putMadeText(c.code, names.code.text);
  c.place = host.place;
  c.slot = static_cast<std::int16_t>(index);
  c.lapsCompleted = host.lapsCompleted;
  c.pitStops = host.pitStops;
  // Laps down as a viewer counts them: laps completed fewer than the leader
  // (the host's own figure is the distance behind in whole laps, 0 for a
  // car a lap and more behind on time that has not been passed on track).
  // Only races have laps down.
  c.lapsBehindLeader = scoring.sessionType == kSessionRace && leaderLaps > host.lapsCompleted
                           ? leaderLaps - host.lapsCompleted
                           : 0;
  c.sector = host.sector == 0 ? 3 : static_cast<std::uint8_t>(host.sector);
  c.finishStatus = static_cast<std::uint8_t>(host.finishStatus);
  c.pitPhase = clampByte(slot.pitPhase);
  c.carFlags = static_cast<std::uint8_t>((host.inPits ? VELMORA_FEED_CAR_IN_PITS : 0) |
                                         (host.isPlayer ? VELMORA_FEED_CAR_PLAYER : 0) |
                                         (index == state.focusSlot ? VELMORA_FEED_CAR_FOCUS : 0));
  c.lapDistance = finiteOrZero(host.lapDistance);
  // A lap start ahead of the session's clock (a car in the garage, the grid
  // before the lights) is no lap under way yet.
  const float lapStart = finiteOrZero(host.lapStartTime);
  c.lapStartTime = lapStart <= finiteOrZero(scoring.sessionTime) ? lapStart : 0.0f;
  if (record) {
    c.bestLap = timeOrZero(record->bestLap);
    c.bestSector1 = timeOrZero(record->bestSector1);
    c.bestSector2 = timeOrZero(record->bestSector2);
    c.bestLapLap = c.bestLap > 0.0f ? record->bestLapLap : static_cast<std::int16_t>(0);
    c.topSpeed[0] = finiteOrZero(record->lineTopSpeed[0]);
    c.topSpeed[1] = finiteOrZero(record->lineTopSpeed[1]);
    c.topSpeed[2] = finiteOrZero(record->lineTopSpeed[2]);
  } else {
    c.bestLap = timeOrZero(host.bestLap);
    c.bestSector1 = 0.0f;
    c.bestSector2 = 0.0f;
    c.bestLapLap = 0;
    c.topSpeed[0] = c.topSpeed[1] = c.topSpeed[2] = 0.0f;
  }
  c.lastLap = timeOrZero(host.lastLap);
  c.lastSector1 = timeOrZero(host.lastSector1);
  c.lastSector2 = timeOrZero(host.lastSector2);
  c.currentSector1 = timeOrZero(host.currentSector1);
  c.currentSector2 = timeOrZero(host.currentSector2);
  c.pitStandTime = timeOrZero(slot.pitStopMs * 0.001f);
  c.speed = finiteOrZero(slot.speedKmh);
  std::memset(c.reserved290, 0, sizeof c.reserved290);
}

}  // namespace

std::uint32_t composeFieldFeed(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               const FieldFeedReports& reports, std::uint32_t updateCount, unsigned char* segment) {
  const int count = view.carCount;
  const int cars = count < VELMORA_FIELD_FEED_CAR_CAPACITY ? count : VELMORA_FIELD_FEED_CAR_CAPACITY;
  std::uint8_t order[VELMORA_FIELD_FEED_CAR_CAPACITY];
  orderByPlace(scoring, view, cars, order);

  VelmoraFeedHeader& header = *reinterpret_cast<VelmoraFeedHeader*>(segment);
  std::memcpy(header.magic, VELMORA_FIELD_FEED_MAGIC, sizeof header.magic);
  header.versionMajor = VELMORA_FIELD_FEED_VERSION_MAJOR;
  header.versionMinor = VELMORA_FIELD_FEED_VERSION_MINOR;
  header.headerSize = sizeof(VelmoraFeedHeader);
  header.sessionSize = sizeof(VelmoraFeedSession);
  header.carSize = sizeof(VelmoraFeedCar);
  header.carCapacity = VELMORA_FIELD_FEED_CAR_CAPACITY;
  header.carCount = static_cast<std::uint32_t>(cars);
  header.updateCount = updateCount;
  header.segmentSize = VELMORA_FIELD_FEED_SEGMENT_SIZE;
  header.startupId = reports.startupId;
  std::memset(header.reserved44, 0, sizeof header.reserved44);

  composeSession(state, scoring, reports, count, *reinterpret_cast<VelmoraFeedSession*>(segment + sizeof header));
  VelmoraFeedCar* records = reinterpret_cast<VelmoraFeedCar*>(segment + sizeof header + sizeof(VelmoraFeedSession));
  float behindLeader = 0.0f;
  for (int k = 0; k < cars; ++k) {
    VelmoraFeedCar& car = records[k];
    const int index = order[k];
    composeCar(state, scoring, view, index, scoring.vehicles[order[0]].lapsCompleted, car);
    // The intervals of the cars in place order add up to each one's gap.
    const float behindAhead = k == 0 ? 0.0f : timeOrZero(scoring.vehicles[index].timeBehindNext);
    behindLeader += behindAhead;
    car.timeBehindAhead = behindAhead;
    car.timeBehindLeader = behindLeader;
  }
  return static_cast<std::uint32_t>(cars);
}

}  // namespace velmora
