// Header-only, so that the tests read the field feed as the viewer shows it.
// The field feed's snapshot as lines a person can read: the session on one
// line, what is on air on the next, then one line per car in place order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "page_parser/field_feed.h"
#include "tools/viewer/terminal_text.h"

namespace field_lines {

// "1:25.724", or "-" for no time.
inline std::string lapTime(float seconds) {
  // The negated test also catches NaN, which fails every comparison, so zero, negative and NaN
  // times come out as "-".
  if (!(seconds > 0.0f)) return "-";
  // Rounding to whole milliseconds before splitting lets a carry reach the minutes: 59.9996 s
  // becomes 60000 ms and prints as "1:00.000", where rounding the seconds alone would give
  // "0:60.000".
  long long ms = static_cast<long long>(seconds * 1000.0f + 0.5f);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

inline const char* sessionName(int type) {
  static const char* const names[] = {"test day", "practice 1", "practice 2", "practice 3", "practice 4",
                                      "qualifying", "warm-up", "race"};
  // The range test guards the index into the eight names; a type outside 0 to 7 gets the neutral
  // word instead.
  return type >= 0 && type <= 7 ? names[type] : "session";
}

inline const char* phaseName(int phase) {
  switch (phase) {
    case VELMORA_FEED_PHASE_BEFORE_SESSION: return "before the session";
    case VELMORA_FEED_PHASE_COUNTDOWN: return "countdown";
    case VELMORA_FEED_PHASE_GREEN: return "green";
    case VELMORA_FEED_PHASE_FULL_COURSE_YELLOW: return "full-course yellow";
    case VELMORA_FEED_PHASE_SESSION_OVER: return "session over";
    default: return "phase";
  }
}

// The gap column: the leader's laps, "+1 LAP", or the time behind the leader.
inline std::string gap(const page_parser::FeedCar& car, bool leader) {
  char text[32];
  if (leader) {
    std::snprintf(text, sizeof text, "lap %d", car.lapsCompleted);
  } else if (car.lapsBehindLeader > 0) {
    // Whole laps win over time: 1 gives "+1 LAP" and 2 gives "+2 LAPS", and the time is printed
    // only when the lap count is zero or less.
    std::snprintf(text, sizeof text, "+%d LAP%s", car.lapsBehindLeader, car.lapsBehindLeader == 1 ? "" : "S");
  } else {
    std::snprintf(text, sizeof text, "+%.3f", static_cast<double>(car.timeBehindLeader));
  }
  return text;
}

inline std::string state(const page_parser::FeedCar& car) {
  static const char* const finish[] = {"", "FIN", "DNF", "DQ"};
  // A finish status hides whatever the pits say. Index 0 and values outside 1 to 3 fall through to
  // the pit phase, and after that to the plain inPits flag, so a running car on track gets empty
  // text.
  if (car.finishStatus >= 1 && car.finishStatus <= 3) return finish[car.finishStatus];
  static const char* const pit[] = {"", "PIT", "STOP", "OUT"};
  if (car.pitPhase >= 1 && car.pitPhase <= 3) return pit[car.pitPhase];
  return car.inPits ? "PIT" : "";
}

// Rows follow the order of feed.cars and nothing is sorted here: the first entry is treated as the
// leader, so the feed must already be in place order.
inline std::vector<std::string> describe(const page_parser::FieldFeed& feed) {
  std::vector<std::string> lines;
  const page_parser::FeedSession& s = feed.session;
  char line[512];
  std::snprintf(line, sizeof line, "  %s, %s, %s, %.1f s of %.0f s, %d laps, update %u, %zu of %d cars",
                s.track.c_str(), sessionName(s.sessionType), phaseName(s.gamePhase), static_cast<double>(s.sessionTime),
                static_cast<double>(s.sessionEndTime), s.raceLaps, feed.updateCount, feed.cars.size(), s.hostCarCount);
  lines.push_back(terminal_text::shown(line));
  std::string yellow;
  // Sectors are stored from 0 and shown from 1; flags in the first and third give " yellow in
  // sector 1, 3".
  for (int k = 0; k < 3; ++k)
    if (s.yellow[k]) yellow += (yellow.empty() ? " yellow in sector " : ", ") + std::to_string(k + 1);
  std::snprintf(line, sizeof line, "  focus %d (P%d), player %d, caption %d page %d/%d, tower %s %s, lights %d/%d%s",
                s.focusSlot, s.focusPlace, s.playerSlot, s.captionKind, s.captionPage, s.captionPageCount,
                s.towerOn ? "on" : "off", s.towerLive ? "TL" : "TB", s.startLight, s.redLights, yellow.c_str());
  lines.push_back(line);
  lines.push_back("   P  #  CODE DRIVER                   TEAM                 GAP        INT     BEST      LAST     KM/H ST");
  for (std::size_t k = 0; k < feed.cars.size(); ++k) {
    const page_parser::FeedCar& c = feed.cars[k];
    char interval[32] = "";
    // The first row has no car ahead, so its interval stays blank.
    if (k > 0) std::snprintf(interval, sizeof interval, "+%.3f", static_cast<double>(c.timeBehindAhead));
    // The names are UTF-8: their columns are cut and filled in characters.
    std::snprintf(line, sizeof line, "  %2d %2d%s ", c.place, c.slot, c.focus ? "*" : " ");
    std::string row = line;
    row += terminal_text::pad(c.code, 4) + " " + terminal_text::pad(c.driver, 24) + " " + terminal_text::pad(c.team, 20);
    // The buffer can be reused because its first part is already copied into `row`. The temporary
    // strings behind the c_str() calls live until snprintf returns. Byte-counted widths are enough
    // here, since these columns hold plain ASCII.
    std::snprintf(line, sizeof line, " %-10s %-7s %-9s %-9s %5.1f %s", gap(c, k == 0).c_str(), interval,
                  lapTime(c.bestLap).c_str(), lapTime(c.lastLap).c_str(), static_cast<double>(c.speed),
                  state(c).c_str());
    lines.push_back(terminal_text::shown(row + line));
  }
  return lines;
}

}  // namespace field_lines
