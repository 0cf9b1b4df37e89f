#include "overlay/state_json.h"

#include "page_parser/pages.h"

namespace overlay {
namespace {

using nlohmann::json;
using namespace page_parser;

json text(std::string_view bytes) { return decodeWindows1252(bytes); }

json optionalText(const std::optional<std::string_view>& bytes) { return bytes ? text(*bytes) : json(); }

template <typename T>
json optional(const std::optional<T>& value) {
  return value ? json(*value) : json();
}

json signedTime(const SignedTime& t) {
  json j = {{"sign", std::string(1, t.sign)}, {"ms", optional(t.ms)}};
  if (t.form == SignedTime::Form::NotRun) j["state"] = "notRun";
  if (t.form == SignedTime::Form::NoLiveSplit) j["state"] = "none";
  return j;
}

json interval(const Interval& i) {
  if (!i.present) return nullptr;
  return {{"driver", optionalText(i.driver)},
          {"trend", std::string(1, i.trend)},
          {"gapMs", optional(i.gapMs)},
          {"previousGapMs", optional(i.previousGapMs)}};
}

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

json speedTrapLine(SpeedTrapLine line) {
  switch (line) {
    case SpeedTrapLine::Finish: return "finish";
    case SpeedTrapLine::Sector1: return "sector1";
    case SpeedTrapLine::Sector2: return "sector2";
    default: return nullptr;
  }
}

json caption(const Caption& c) {
  json rows = json::array();
  for (const CaptionRow& row : c.rows) {
    json r = {{"position", row.position},   {"driver", text(row.driver)},
              {"vehicle", text(row.vehicle)}, {"letter", std::string(1, row.letter)},
              {"pitStops", row.pitStops},   {"value", text(row.value)},
              {"gapMs", optional(row.gapMs)}};
    if (c.kind == CaptionKind::Qualifying || c.kind == CaptionKind::LastLap || c.kind == CaptionKind::Fastest)
      r["lapTimeMs"] = optional(row.lapTimeMs);
    if (c.kind == CaptionKind::SpeedTrap) r["speedKmh"] = optional(row.speedKmh);
    rows.push_back(std::move(r));
  }
  // Pages of eight rows: the first row's position tells which page is on air.
  json page = c.rows.empty() ? json() : json((c.rows.front().position + 7) / 8);
  return {{"kind", captionKindName(c.kind)},
          {"title", c.extended ? text(c.title) : json()},
          {"count", c.count},
          {"leaderLaps", c.leaderLaps},
          {"speedTrapLine", speedTrapLine(c.speedTrapLine)},
          {"page", page},
          {"rows", std::move(rows)}};
}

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
  page["caption"] = p.caption ? caption(*p.caption) : json();
  page["lapChart"] = p.lapChart ? lapChart(*p.lapChart) : json();
  return page;
}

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

json tower(const Tower& t) {
  json rows = json::array();
  for (const TowerRow& row : t.rows) {
    json sectors = json::array();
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
  const auto& s = p.stripValues;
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
  try {
    ScoreText score = parseScoreText(segment, checks);
    switch (score.kind) {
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
    if (!debug.ok) return {};
    return accepted(segment, debug.length, headerLine(debug.header, debug.focus));
  } catch (...) {
    return {};
  }
}

std::string themeForStyle(std::string_view style) {
  std::string theme;
  for (char c : style) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') theme += c;
  }
  return theme.empty() ? "default" : theme;
}

}  // namespace overlay
