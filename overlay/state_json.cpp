#include "overlay/state_json.h"

#include <cmath>
#include <cstring>

#include "page_parser/field_feed.h"
#include "page_parser/pages.h"

namespace overlay {
namespace {

using nlohmann::json;
using namespace page_parser;

// Free text from the segments goes through here because nlohmann::json expects UTF-8 and its
// dump() throws on invalid sequences. A raw Windows-1252 byte such as 0xE9 would be stored without
// complaint and fail only later, when the state is serialized.
json text(std::string_view bytes) { return decodeWindows1252(bytes); }

// An absent field gives null, while a field that is present but empty gives "", so a page can tell
// the two apart.
json optionalText(const std::optional<std::string_view>& bytes) { return bytes ? text(*bytes) : json(); }

// Null stands for "no value" and a real zero stays 0. Both branches are spelled as json because
// the conditional operator needs one common type.
template <typename T>
json optional(const std::optional<T>& value) {
  return value ? json(*value) : json();
}

// The "state" key exists only for the two forms tested below; for other forms it is absent, not
// null, so a reader must test for the key. The sign is sent as a one-character string because a
// bare char would become a number in JSON.
json signedTime(const SignedTime& t) {
  json j = {{"sign", std::string(1, t.sign)}, {"ms", optional(t.ms)}};
  if (t.form == SignedTime::Form::NotRun) j["state"] = "notRun";
  if (t.form == SignedTime::Form::NoLiveSplit) j["state"] = "none";
  return j;
}

// Two levels of absence: a missing interval makes the whole object null, while a present one may
// still have a null driver or null gaps.
json interval(const Interval& i) {
  if (!i.present) return nullptr;
  return {{"driver", optionalText(i.driver)},
          {"trend", std::string(1, i.trend)},
          {"gapMs", optional(i.gapMs)},
          {"previousGapMs", optional(i.previousGapMs)}};
}

// These names are part of the JSON that pages match on, so changing one changes the interface. A
// kind without a case of its own reads "other" instead of failing the reading.
const char* captionKindName(CaptionKind kind) {
  switch (kind) {
    case CaptionKind::Standings: return "standings";
    case CaptionKind::Finish: return "finish";
    case CaptionKind::Qualifying: return "qualifying";
    case CaptionKind::LastLap: return "lastLap";
    case CaptionKind::Fastest: return "fastest";
    case CaptionKind::SpeedTrap: return "speedTrap";
    case CaptionKind::Pit: return "pit";
    default: return "other";
  }
}

// A line outside the three cases gives null.
json speedTrapLine(SpeedTrapLine line) {
  switch (line) {
    case SpeedTrapLine::Finish: return "finish";
    case SpeedTrapLine::Sector1: return "sector1";
    case SpeedTrapLine::Sector2: return "sector2";
    default: return nullptr;
  }
}

// Rows share a common set of keys, and some caption kinds add a measure of their own.
json caption(const Caption& c) {
  json rows = json::array();
  for (const CaptionRow& row : c.rows) {
    json r = {{"position", row.position},   {"driver", text(row.driver)},
              {"vehicle", text(row.vehicle)}, {"letter", std::string(1, row.letter)},
              {"pitStops", row.pitStops},   {"value", text(row.value)},
              {"gapMs", optional(row.gapMs)}};
    // lapTimeMs is added only for these three kinds, and null there means the row has no lap time.
    // For other kinds the key is missing altogether, while the value text is sent for every kind.
    if (c.kind == CaptionKind::Qualifying || c.kind == CaptionKind::LastLap || c.kind == CaptionKind::Fastest)
      r["lapTimeMs"] = optional(row.lapTimeMs);
    if (c.kind == CaptionKind::SpeedTrap) r["speedKmh"] = optional(row.speedKmh);
    rows.push_back(std::move(r));
  }
  // Pages of eight rows: the first row's position tells which page is on air.
  json page = c.rows.empty() ? json() : json((c.rows.front().position + 7) / 8);
  // The page division rounds up: a first row at position 1 gives (1 + 7) / 8 = 1, position 8 still
  // gives 1, and position 9 gives 2. Without rows there is no position to work from and the page
  // is null. The title is null unless the caption is an extended one, so an unextended caption is
  // not mistaken for one with an empty title.
  return {{"kind", captionKindName(c.kind)},
          {"title", c.extended ? text(c.title) : json()},
          {"count", c.count},
          {"leaderLaps", c.leaderLaps},
          {"speedTrapLine", speedTrapLine(c.speedTrapLine)},
          {"page", page},
          {"rows", std::move(rows)}};
}

// The times here are plain numbers, not optionals, so a zero goes out as 0 and not as null.
json lapChart(const LapChart& chart) {
  json rows = json::array();
  for (const LapChartRow& row : chart.rows)
    rows.push_back({{"row", row.row},
                    {"code", text(row.code)},
                    {"lastLapMs", row.lastLapMs},
                    {"bestLapMs", row.bestLapMs},
                    {"intervalMs", row.intervalMs},
                    {"gapMs", row.gapMs}});
  return {{"leaderLaps", chart.leaderLaps}, {"count", chart.count}, {"rows", std::move(rows)}};
}

// The page is built key by key, and each block that may be missing is written as null rather than
// left out, so the set of top-level keys is the same for each race page.
json racePage(const RacePage& p) {
  json page = {{"kind", "race"}};
  page["progress"] = {{"text", text(p.progress)},
                      {"lapsToGo", optional(p.lapsToGo)},
                      {"raceLaps", optional(p.raceLaps)},
                      {"timeLeft", optionalText(p.timeLeft)}};
  page["focus"] = {{"place", p.place},           {"slot", p.slot},     {"driver", text(p.driver)},
                   {"team", text(p.team)},       {"lapClockMs", p.lapClockMs},
                   {"sector", p.sector},         {"split", signedTime(p.split)}};
  page["ahead"] = interval(p.ahead);
  page["behind"] = interval(p.behind);
  // The lights are out once the frame has gone past the number of red lights: with 5 red lights,
  // frame 5 gives out = false and frame 6 gives true. fieldState uses the same test, so both
  // sources agree on what "out" means.
  page["lights"] = {{"red", p.redLights}, {"frame", p.lightFrame}, {"out", p.lightFrame > p.redLights}};
  if (p.fastestLap.present) {
    page["fastestLap"] = {{"driver", text(p.fastestLap.driver)},
                          {"team", text(p.fastestLap.team)},
                          {"timeMs", p.fastestLap.timeMs},
                          {"laps", p.fastestLap.laps}};
  } else {
    page["fastestLap"] = nullptr;
  }
  page["pit"] = {{"phase", p.pit.phase}, {"standingMs", p.pit.standingMs}};
  const LapComparison& lc = p.lapComparison;
  if (lc.present) {
    // Both arrays have exactly three entries, with null holding the place of an unknown lap. Index
    // i therefore means the same lap in lapsMs and in differencesMs.
    json laps = json::array(), differences = json::array();
    for (int i = 0; i < 3; ++i) {
      laps.push_back(optional(lc.backLapsMs[i]));
      differences.push_back(optional(lc.differencesMs[i]));
    }
    page["lapComparison"] = {{"leaderLaps", lc.leaderLaps},
                             {"back", {{"driver", optionalText(lc.backDriver)}, {"lapsMs", std::move(laps)}}},
                             {"front", {{"driver", optionalText(lc.frontDriver)}}},
                             {"differencesMs", std::move(differences)}};
  } else {
    page["lapComparison"] = nullptr;
  }
  if (p.winner) {
    page["winner"] = {{"driver", text(p.winner->driver)},
                      {"team", text(p.winner->team)},
                      {"raceTimeMs", p.winner->raceTimeMs},
                      {"distanceKm", p.winner->distanceKm},
                      {"averageSpeedKmh", p.winner->averageSpeedKmh}};
  } else {
    page["winner"] = nullptr;
  }
  // The optionals are dereferenced only in the branch where they hold a value; otherwise the key
  // is null.
  page["caption"] = p.caption ? caption(*p.caption) : json();
  page["lapChart"] = p.lapChart ? lapChart(*p.lapChart) : json();
  return page;
}

// debug readings use this builder too: headerLine nests the same object under "focus", so a change
// of keys here shows up in both channels.
json focusPage(const FocusPage& p) {
  json rows = json::array();
  for (const FocusListRow& row : p.list)
    rows.push_back({{"place", row.place},
                    {"code", text(row.code)},
                    {"fresh", row.fresh},
                    {"bestLapMs", optional(row.bestLapMs)},
                    {"gapMs", row.gapMs}});
  return {{"kind", "focus"},
          {"timeLeft", text(p.timeLeft)},
          {"flag", std::string(1, p.flag)},
          {"place", p.place},
          {"slot", p.slot},
          {"driver", text(p.driver)},
          {"team", text(p.team)},
          {"sector", p.sector},
          {"reference", {{"driver", text(p.reference)}, {"isRecord", p.referenceIsRecord}}},
          {"lapClockMs", p.lapClockMs},
          {"referenceNextMs", optional(p.referenceNextMs)},
          {"ownLastMs", optional(p.ownLastMs)},
          {"againstReference", signedTime(p.againstReference)},
          {"againstOwnBest", signedTime(p.againstOwnBest)},
          {"referenceSpeedNextKmh", p.referenceSpeedNextKmh},
          {"referenceSpeedLastKmh", p.referenceSpeedLastKmh},
          {"ownSpeedKmh", p.ownSpeedKmh},
          {"list", {{"count", p.listCount}, {"rows", std::move(rows)}}}};
}

// The count comes from the parsed page and is sent beside the rows; it is not recomputed from the
// array's length.
json tower(const Tower& t) {
  json rows = json::array();
  for (const TowerRow& row : t.rows) {
    json sectors = json::array();
    // Sectors go through signedTime, so each one carries a sign and possibly a "state" key, not a
    // bare number.
    for (const SignedTime& sector : row.sectors) sectors.push_back(signedTime(sector));
    rows.push_back({{"onTrack", row.onTrack},
                    {"place", row.place},
                    {"driver", text(row.driver)},
                    {"isRecord", row.isRecord},
                    {"bestLapMs", optional(row.bestLapMs)},
                    // Without a best lap there is no gap to give (the row then reads 0).
                    {"gapMs", row.bestLapMs ? json(row.gapMs) : json()},
                    {"sectors", std::move(sectors)},
                    {"laps", row.laps},
                    {"topSpeedKmh", row.topSpeedKmh}});
  }
  return {{"kind", "tower"},
          {"form", t.live ? "TL" : "TB"},
          {"count", t.count},
          {"trackTempC", t.trackTempC},
          {"airTempC", t.airTempC},
          {"timeLeft", text(t.timeLeft)},
          {"rows", std::move(rows)}};
}

json telemetryPage(const TelemetryPage& p) {
  json page = {{"kind", "telemetry"}, {"status", std::string(1, p.status)}, {"strip", text(p.strip)}};
  // The strip's values are optional as a whole. When they are missing, throttle, brake, gear, both
  // G values and damage are all null together, while the raw strip text and the other measures are
  // still sent.
  const auto& s = p.stripValues;
  // A default json is null. It becomes an array only inside the branch, so null means the strip
  // gave no values and an empty array means it gave no damage entries.
  json damage;
  if (s) {
    damage = json::array();
    for (int d : s->damage) damage.push_back(d);
  }
  page["throttlePct"] = s ? json(s->throttlePct) : json();
  page["brakePct"] = s ? json(s->brakePct) : json();
  page["gear"] = s ? json(s->gear) : json();
  page["speedKmh"] = p.speedKmh;
  page["rpm"] = p.rpm;
  page["rpmLimit"] = p.rpmLimit;
  page["waterC"] = p.waterC;
  page["oilC"] = p.oilC;
  page["fuelL"] = p.fuelL;
  // Exactly 0.0 stands for no figure and goes out as null; other values pass unchanged.
  page["fuelLaps"] = p.fuelLaps == 0.0 ? json() : json(p.fuelLaps);
  page["lateralG"] = s ? json(s->lateralG) : json();
  page["longitudinalG"] = s ? json(s->longitudinalG) : json();
  page["damage"] = std::move(damage);
  return page;
}

json headerLine(const HeaderLine& h, const std::optional<FocusPage>& focus) {
  // Before the first session the holder reads "I"; afterwards "*" and the
  // holder's name, or "*" alone without a record.
  bool started = h.holderField != "I";
  // The record stays null unless the field has a "*" and at least one more character. "*ABC" gives
  // the holder "ABC" with both times; "*" alone has size 1 and gives null with started = true; "I"
  // gives null with started = false.
  json record;
  if (started && h.holderField.size() > 1 && h.holderField[0] == '*')
    record = {{"holder", text(h.holderField.substr(1))}, {"lapMs", h.recordLapMs}, {"bestMs", h.recordBestMs}};
  return {{"style", text(h.style)},
          {"mod", text(h.mod)},
          {"record", std::move(record)},
          {"recordFile", text(h.recordFile)},
          {"loads", h.loads},
          {"keptDrivers", h.keptDrivers},
          {"started", started},
          {"focus", focus ? focusPage(*focus) : json()}};
}

// Shared last step of the text readers, called only after a parse succeeded. It copies the first
// `length` bytes, so the reading stays valid after the segment view is gone or its memory is
// rewritten, and leaves out whatever follows the parsed text. The decoded text is made from that
// copy, so bytes and text describe the same content.
ChannelReading accepted(std::string_view segment, std::size_t length, json page) {
  ChannelReading reading;
  reading.ok = true;
  reading.bytes.assign(segment.substr(0, length));
  reading.text = decodeWindows1252(reading.bytes);
  reading.page = std::move(page);
  return reading;
}

}  // namespace

// A reading that cannot be built (out of memory) is a rejected one: nothing
// is thrown at the caller, which keeps its last good reading.
ChannelReading readScore(std::string_view segment, Checks checks) {
  // The try covers the parse and the JSON building, since both allocate. A failure half way
  // discards the partial page, and the caller gets an empty reading.
  try {
    ScoreText score = parseScoreText(segment, checks);
    switch (score.kind) {
      // The nested braces make an object, not an array: nlohmann::json treats a list whose
      // elements are all pairs led by a string as keys and values. A blank score is an accepted
      // reading with ok set, which differs from the rejected one in the default case.
      case ScoreText::Kind::Blank: return accepted(segment, score.length, {{"kind", "blank"}});
      case ScoreText::Kind::Race: return accepted(segment, score.length, racePage(score.race));
      case ScoreText::Kind::Focus: return accepted(segment, score.length, focusPage(score.focus));
      case ScoreText::Kind::Tower: return accepted(segment, score.length, tower(score.tower));
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

ChannelReading readTelemetry(std::string_view segment, Checks checks) {
  try {
    TelemetryText telemetry = parseTelemetryText(segment, checks);
    switch (telemetry.kind) {
      // Both this kind and the seek one are accepted readings without measures, so a caller must
      // look at "kind" before it reads telemetry keys.
      case TelemetryText::Kind::Nothing: return accepted(segment, telemetry.length, {{"kind", "nothing"}});
      case TelemetryText::Kind::Seek: return accepted(segment, telemetry.length, {{"kind", "seek"}});
      case TelemetryText::Kind::Telemetry:
        return accepted(segment, telemetry.length, telemetryPage(telemetry.page));
      default: return {};
    }
  } catch (...) {
    return {};
  }
}

ChannelReading readDebug(std::string_view segment, std::string_view scoreBytes) {
  try {
    DebugText debug = parseDebugText(segment, scoreBytes);
    // The header and focus are used only after this test; a refused parse returns the same empty
    // reading as an exception does.
    if (!debug.ok) return {};
    return accepted(segment, debug.length, headerLine(debug.header, debug.focus));
  } catch (...) {
    return {};
  }
}

// Reduces a style to lower-case ASCII letters, digits, "_" and "-", dropping everything else,
// including dots, slashes and spaces. "GT 2/B" becomes "gt2b". Different styles can therefore end
// in the same theme, and a style with no usable character gives "default", so the result is never
// empty.
std::string themeForStyle(std::string_view style) {
  std::string theme;
  for (char c : style) {
    // Done by hand, not with tolower, so the result does not depend on the locale and a negative
    // char is harmless. c is a copy; the caller's text is untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') theme += c;
  }
  return theme.empty() ? "default" : theme;
}

}  // namespace overlay

// ---- the field feed ----------------------------------------------------------

namespace overlay {
namespace {

using nlohmann::json;
using page_parser::FeedCar;
using page_parser::FeedSession;
using page_parser::FieldFeed;

// Seconds (0: none) in whole milliseconds.
// A number read from the feed is used only when a session can hold it:
// finite and within about eleven days (or a million metres, km/h, degrees).
// A NaN, an infinity or a huge value from a damaged or hostile segment is
// no value (null), never a time on screen nor a change of state.
constexpr double kMostMagnitude = 1.0e6;
bool usable(float v) { return std::isfinite(v) && std::fabs(static_cast<double>(v)) <= kMostMagnitude; }
// Milliseconds of a usable time (the caller checked it).
long long ms(float seconds) { return std::llround(static_cast<double>(seconds) * 1000.0); }
json msOf(float seconds) { return usable(seconds) ? json(ms(seconds)) : json(); }
json msOrNull(float seconds) { return usable(seconds) && seconds > 0.0f ? json(ms(seconds)) : json(); }
// A measure to a tenth, as the graphics show it.
json tenth(float v) { return usable(v) ? json(std::round(static_cast<double>(v) * 10.0) / 10.0) : json(); }
// A lap under way started at or before the session's clock: a start in the
// future (a car in the garage, the grid before the lights) is no lap yet.
json lapStartOf(float lapStart, float sessionTime) {
  return usable(lapStart) && usable(sessionTime) && lapStart > 0.0f && lapStart <= sessionTime ? json(ms(lapStart))
                                                                                                 : json();
}

// A lap's three sectors from the host's sector 1 and cumulative sector 2, in
// whole milliseconds that add up to the lap; each null when not known.
json sectors(float lap, float sector1, float sector2) {
  json s1 = msOrNull(sector1), s2, s3;
  if (!usable(lap) || !usable(sector1) || !usable(sector2)) return json::array({s1, s2, s3});
  if (sector1 > 0.0f && sector2 > sector1) s2 = ms(sector2) - ms(sector1);
  if (sector2 > 0.0f && lap > sector2) s3 = ms(lap) - ms(sector2);
  return json::array({s1, s2, s3});
}

// fieldState sends the number itself as "type" next to this name, so a value that reads "other"
// can still be identified. The same holds for the phase below.
const char* sessionTypeName(int type) {
  switch (type) {
    case 0: return "testDay";
    case 1: return "practice1";
    case 2: return "practice2";
    case 3: return "practice3";
    case 4: return "practice4";
    case 5: return "qualifying";
    case 6: return "warmUp";
    case 7: return "race";
    default: return "other";
  }
}

const char* phaseName(int phase) {
  switch (phase) {
    case VELMORA_FEED_PHASE_BEFORE_SESSION: return "beforeSession";
    case VELMORA_FEED_PHASE_COUNTDOWN: return "countdown";
    case VELMORA_FEED_PHASE_GREEN: return "green";
    case VELMORA_FEED_PHASE_FULL_COURSE_YELLOW: return "fullCourseYellow";
    case VELMORA_FEED_PHASE_SESSION_OVER: return "sessionOver";
    default: return "other";
  }
}

// No caption gives null, while an unknown kind gives "other": a page can still tell that something
// is on air. The names match captionKindName where the kinds do, except that a speed caption has
// one name per line here instead of "speedTrap" with a separate speedTrapLine.
json captionOnAir(const FeedSession& s) {
  const char* kind = nullptr;
  switch (s.captionKind) {
    case VELMORA_FEED_CAPTION_NONE: return nullptr;
    case VELMORA_FEED_CAPTION_RUNNING_ORDER: kind = "standings"; break;
    case VELMORA_FEED_CAPTION_QUALIFYING: kind = "qualifying"; break;
    case VELMORA_FEED_CAPTION_PIT_STOPS: kind = "pit"; break;
    case VELMORA_FEED_CAPTION_LAST_LAPS: kind = "lastLap"; break;
    case VELMORA_FEED_CAPTION_FASTEST_LAPS: kind = "fastest"; break;
    case VELMORA_FEED_CAPTION_SPEED_FINISH_LINE: kind = "speedFinishLine"; break;
    case VELMORA_FEED_CAPTION_SPEED_SECTOR1: kind = "speedSector1"; break;
    case VELMORA_FEED_CAPTION_SPEED_SECTOR2: kind = "speedSector2"; break;
    case VELMORA_FEED_CAPTION_FINISHING_ORDER: kind = "finish"; break;
    default: kind = "other"; break;
  }
  return {{"kind", kind}, {"page", s.captionPage}, {"pages", s.captionPageCount}};
}

// Null covers both no request and a number without a case here.
json cameraRequest(int request) {
  switch (request) {
    case VELMORA_FEED_CAMERA_NEXT: return "next";
    case VELMORA_FEED_CAMERA_PREVIOUS: return "previous";
    case VELMORA_FEED_CAMERA_PLAYER: return "player";
    default: return nullptr;
  }
}

const char* statusName(int status) {
  switch (status) {
    case VELMORA_FEED_RUNNING: return "running";
    case VELMORA_FEED_FINISHED: return "finished";
    case VELMORA_FEED_RETIRED: return "retired";
    case VELMORA_FEED_DISQUALIFIED: return "disqualified";
    default: return "other";
  }
}

// Unlike the status and phase names, an unknown number reads "none" here, not "other".
const char* pitPhaseName(int phase) {
  switch (phase) {
    case VELMORA_FEED_PIT_LANE: return "lane";
    case VELMORA_FEED_PIT_STANDING: return "standing";
    case VELMORA_FEED_PIT_LEAVING: return "leaving";
    default: return "none";
  }
}

// The value that means "nothing" depends on the field, so the caller passes it: -1 for slots,
// where 0 is a real slot, and 0 for places and lap numbers, which the callers treat as unset at 0.
json indexOrNull(int value, int none) { return value == none ? json() : json(value); }

json fieldState(const FieldFeed& feed) {
  const FeedSession& s = feed.session;
  json session = {
      {"track", s.track},
      {"type", s.sessionType},
      {"typeName", sessionTypeName(s.sessionType)},
      {"phase", s.gamePhase},
      {"phaseName", phaseName(s.gamePhase)},
      {"timeMs", msOf(s.sessionTime)},
      {"endTimeMs", msOrNull(s.sessionEndTime)},
      {"raceLaps", s.raceLaps},
      {"lapLengthM", tenth(s.lapLength)},
      {"yellowSectors", json::array({s.yellow[0], s.yellow[1], s.yellow[2]})},
      {"lights", {{"frame", s.startLight}, {"red", s.redLights}, {"out", s.startLight > s.redLights}}},
      {"airTempC", tenth(s.ambientTemp)},
      {"trackTempC", tenth(s.trackTemp)},
      {"greenLightMs", msOrNull(s.greenLightTime)},
      {"winnerFinishMs", msOrNull(s.winnerFinishTime)},
      {"hostCarCount", s.hostCarCount},
      {"started", s.started},
      {"inRealTime", s.inRealTime},
  };
  json onAir = {
      {"focusSlot", indexOrNull(s.focusSlot, -1)},
      {"focusPlace", indexOrNull(s.focusPlace, 0)},
      {"playerSlot", indexOrNull(s.playerSlot, -1)},
      {"camera", {{"seekTargetPlace", indexOrNull(s.seekTargetPlace, 0)}, {"request", cameraRequest(s.cameraRequest)}}},
      {"caption", captionOnAir(s)},
      {"tower",
       {{"on", s.towerOn}, {"form", s.towerLive ? "TL" : "TB"}, {"firstRow", s.towerFirstRow}, {"lastRow", s.towerLastRow}}},
  };
  json cars = json::array();
  for (std::size_t k = 0; k < feed.cars.size(); ++k) {
    const FeedCar& c = feed.cars[k];
    cars.push_back({
        {"place", c.place},
        {"slot", c.slot},
        {"driver", c.driver},
        {"shortName", c.shortName},
        {"code", c.code},
        {"vehicle", c.vehicle},
        {"team", c.team},
        {"laps", c.lapsCompleted},
        {"sector", c.sector},
        {"lapDistanceM", tenth(c.lapDistance)},
        {"lapStartMs", lapStartOf(c.lapStartTime, s.sessionTime)},
        {"status", statusName(c.finishStatus)},
        {"inPits", c.inPits},
        {"pitStops", c.pitStops},
        {"pit", {{"phase", pitPhaseName(c.pitPhase)}, {"standingMs", msOf(c.pitStandTime)}}},
        {"player", c.player},
        {"focus", c.focus},
        {"intervalMs", k == 0 ? json() : msOf(c.timeBehindAhead)},
        {"gapMs", msOf(c.timeBehindLeader)},
        {"lapsBehind", c.lapsBehindLeader},
        {"bestLap",
         {{"ms", msOrNull(c.bestLap)},
          {"sectorsMs", sectors(c.bestLap, c.bestSector1, c.bestSector2)},
          {"lap", indexOrNull(c.bestLapLap, 0)}}},
        {"lastLap", {{"ms", msOrNull(c.lastLap)}, {"sectorsMs", sectors(c.lastLap, c.lastSector1, c.lastSector2)}}},
        {"currentSectorsMs",
         json::array({msOrNull(c.currentSector1), usable(c.currentSector1) && usable(c.currentSector2) &&
                                                          c.currentSector1 > 0.0f && c.currentSector2 > c.currentSector1
                                                      ? json(ms(c.currentSector2) - ms(c.currentSector1))
                                                      : json()})},
        {"speedKmh", tenth(c.speed)},
        {"topSpeedsKmh", json::array({tenth(c.topSpeed[0]), tenth(c.topSpeed[1]), tenth(c.topSpeed[2])})},
    });
  }
  return {{"layout", std::to_string(feed.versionMajor) + "." + std::to_string(feed.versionMinor)},
          {"update", feed.updateCount},
          {"session", std::move(session)},
          {"onAir", std::move(onAir)},
          {"commands",
           {{"lastTaken", s.lastCommandSequence},
            {"refused", s.commandsRefused},
            {"segmentRepairs", s.commandSegmentRepairs},
            {"readerResyncs", s.commandReaderResyncs}}},
          {"settings",
           {{"problems", s.settingsProblemCount},
            {"firstProblem", s.settingsFirstProblem.empty() ? json() : json(s.settingsFirstProblem)}}},
          {"cars", std::move(cars)}};
}

// One record field by field, under the layout's own names.
json rawRecord(std::string_view bytes, std::size_t at, std::size_t size, page_parser::FeedFields fields) {
  using page_parser::FeedFieldType;
  // Starts as an empty object, so a record without fields gives {} and not null.
  json record = json::object();
  // Reads past the record's own size or past the end of the snapshot give 0. The first limit
  // matters when a record is shorter than the field table expects: without it a missing field
  // would show bytes of the next record.
  auto byte = [&](std::size_t o) -> std::uint32_t {
    return o < size && at + o < bytes.size() ? static_cast<unsigned char>(bytes[at + o]) : 0u;
  };
  for (std::size_t i = 0; i < fields.count; ++i) {
    const page_parser::FeedField& f = fields.fields[i];
    if (f.type == FeedFieldType::kText) {
      std::string text;
      // The text ends at the first zero byte or after f.count bytes, so a field filled to its last
      // byte needs no terminator.
      for (std::uint32_t k = 0; k < f.count && byte(f.offset + k) != 0; ++k) text += static_cast<char>(byte(f.offset + k));
      record[f.name] = page_parser::decodeWindows1252(text);
      continue;
    }
    const std::uint32_t width = f.type == FeedFieldType::kU8 || f.type == FeedFieldType::kI8     ? 1
                                : f.type == FeedFieldType::kU16 || f.type == FeedFieldType::kI16 ? 2
                                                                                                  : 4;
    json values = json::array();
    for (std::uint32_t k = 0; k < f.count; ++k) {
      std::uint32_t v = 0;
      // Puts the value together with its lowest byte first: 0x34, 0x12 gives 0x1234. Going byte by
      // byte keeps each read under the limits of byte() and needs no alignment.
      for (std::uint32_t b = 0; b < width; ++b) v |= byte(f.offset + k * width + b) << (8 * b);
      // v is unsigned, so signed types must be narrowed to their own width to get the sign back:
      // the byte 0xFF is -1 as kI8 and 255 as kU8.
      switch (f.type) {
        case FeedFieldType::kI8: values.push_back(static_cast<std::int8_t>(v)); break;
        case FeedFieldType::kI16: values.push_back(static_cast<std::int16_t>(v)); break;
        case FeedFieldType::kI32: values.push_back(static_cast<std::int32_t>(v)); break;
        case FeedFieldType::kF32: {
          float value;
          // Copies the bit pattern; a cast would convert the integer's value instead. JSON has no
          // NaN or infinity, so these are given as null.
          std::memcpy(&value, &v, sizeof value);
          values.push_back(std::isfinite(value) ? json(static_cast<double>(value)) : json());
          break;
        }
        default: values.push_back(v); break;
      }
    }
    // A single value is sent bare, without an array around it. Other counts stay arrays, and a
    // count of 0 gives an empty one.
    record[f.name] = f.count == 1 ? values[0] : values;
  }
  return record;
}

json fieldRaw(std::string_view bytes, const FieldFeed& feed) {
  const std::size_t headerSize = sizeof(VelmoraFeedHeader);
  // The header has to be dumped first, because the offsets of the records below are read back out
  // of it by name. If the field table did not have those names, get() would throw and readField
  // would return an empty reading.
  json raw = {{"header", rawRecord(bytes, 0, headerSize, page_parser::feedHeaderFields())}};
  // The sizes the header gives, which decodeFieldFeed checked.
  const std::size_t sessionAt = raw["header"]["headerSize"].get<std::size_t>();
  const std::size_t sessionSize = raw["header"]["sessionSize"].get<std::size_t>();
  const std::size_t carSize = raw["header"]["carSize"].get<std::size_t>();
  raw["session"] = rawRecord(bytes, sessionAt, sessionSize, page_parser::feedSessionFields());
  json cars = json::array();
  // Cars are stepped by the size in the header, not by a struct's size, so records longer than the
  // known fields still line up. With a header of 64 bytes, a session of 100 and cars of 50, the
  // car at index 2 starts at 64 + 100 + 2 * 50 = 264.
  for (std::size_t i = 0; i < feed.cars.size(); ++i)
    cars.push_back(rawRecord(bytes, sessionAt + sessionSize + i * carSize, carSize, page_parser::feedCarFields()));
  raw["cars"] = std::move(cars);
  return raw;
}

}  // namespace

// Has three outcomes a caller must tell apart: ok with state and raw filled, unreadable with a
// short explanation in both, or neither flag set when there is nothing to show.
FieldReading readField(std::string_view snapshot) {
  try {
    FieldFeed feed;
    std::string why;
    FieldReading reading;
    const page_parser::FeedDecode decoded = page_parser::decodeFieldFeed(snapshot, feed, &why);
    switch (decoded) {
      case page_parser::FeedDecode::kOk:
        // ok is set before the two builders run, but if one of them throws, the catch below
        // returns a fresh reading, so a half-filled one with ok set never gets out.
        reading.ok = true;
        reading.state = fieldState(feed);
        reading.raw = fieldRaw(snapshot, feed);
        return reading;
      case page_parser::FeedDecode::kNewerVersion:
      case page_parser::FeedDecode::kBadSizes: {
        // The layout's version as the header gives it, so that a page can say
        // a newer plug-in writes it (and this server should be brought up to date).
        // (The decode took the header whole: the words are there.)
        auto u16At = [&snapshot](std::size_t at) {
          // The inner cast to unsigned char matters where char is signed: a byte of 0x80 or above
          // would otherwise be sign-extended and spoil the upper bits. The low byte comes first,
          // as in rawRecord.
          return static_cast<unsigned>(static_cast<unsigned char>(snapshot[at])) |
                 static_cast<unsigned>(static_cast<unsigned char>(snapshot[at + 1])) << 8;
        };
        reading.unreadable = true;
        reading.state = {{"unreadable", why},
                         {"layout", std::to_string(u16At(offsetof(VelmoraFeedHeader, versionMajor))) + "." +
                                        std::to_string(u16At(offsetof(VelmoraFeedHeader, versionMinor)))},
                         {"newerLayout", decoded == page_parser::FeedDecode::kNewerVersion}};
        // Raw gets the same explanation as the state, so a client that reads only the raw view
        // also learns why there is no data.
        reading.raw = reading.state;
        return reading;
      }
      // Other decode results leave both flags as they were and drop the text in `why`.
      default:
        return reading;
    }
  } catch (...) {
    return {};
  }
}

}  // namespace overlay
