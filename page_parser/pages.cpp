#include "page_parser/pages.h"
#include "wire/caption_titles.h"

namespace page_parser {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "-?[0-9]+", at most 18 digits so that it never overflows.
bool toInt(std::string_view f, long long& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < f.size() && f[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == f.size() || f.size() - i > 18) return false;
  long long v = 0;
  for (; i < f.size(); ++i) {
    if (!isDigit(f[i])) return false;
    v = v * 10 + (f[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// A printf "%2d": blanks before the number.
bool toPaddedInt(std::string_view f, long long& value) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  return toInt(f.substr(i), value);
}

// "-?[0-9]+(\.[0-9]+)?": computed from integers, whatever the C locale says.
bool toDecimal(std::string_view f, double& value) {
  std::size_t dot = f.find('.');
  long long whole = 0;
  if (!toInt(f.substr(0, dot), whole)) return false;
  double v = static_cast<double>(whole < 0 ? -whole : whole);
  if (dot != std::string_view::npos) {
    std::string_view fraction = f.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9) return false;
    long long digits = 0, scale = 1;
    for (char c : fraction) {
      if (!isDigit(c)) return false;
      digits = digits * 10 + (c - '0');
      scale *= 10;
    }
    // One division of two exact integers rounds as the text's own value does.
    long long magnitude = whole < 0 ? -whole : whole;
    if (magnitude < 1000000 && scale <= 1000000000) {
      v = static_cast<double>(magnitude * scale + digits) / static_cast<double>(scale);
    } else {
      v += static_cast<double>(digits) / static_cast<double>(scale);
    }
  }
  value = f[0] == '-' ? -v : v;
  return true;
}

// Seconds with a fraction ("84.900") in whole milliseconds, rounded.
bool toSecondsMs(std::string_view f, long long& ms) {
  std::size_t dot = f.find('.');
  long long whole = 0;
  if (dot == std::string_view::npos || !toInt(f.substr(0, dot), whole) || whole < 0 || whole > 1000000000) return false;
  std::string_view fraction = f.substr(dot + 1);
  if (fraction.empty() || fraction.size() > 9) return false;
  long long thousandths = 0;
  int used = 0;
  bool roundUp = false;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    char c = fraction[i];
    if (!isDigit(c)) return false;
    if (used < 3) {
      thousandths = thousandths * 10 + (c - '0');
      ++used;
    } else if (i == 3) {
      roundUp = c >= '5';
    }
  }
  for (; used < 3; ++used) thousandths *= 10;
  ms = whole * 1000 + thousandths + (roundUp ? 1 : 0);
  return true;
}

// A session clock "0:03.47".
bool isSessionClock(std::string_view f) {
  std::size_t colon = f.find(':');
  std::size_t dot = f.find('.');
  if (colon == std::string_view::npos || dot == std::string_view::npos || colon == 0 || dot < colon + 2 ||
      dot + 1 == f.size())
    return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (i != colon && i != dot && !isDigit(f[i])) return false;
  return true;
}

bool isNoName(std::string_view f) { return f == "NS"; }

bool isOneDecimal(std::string_view f) {
  std::size_t dot = f.find('.');
  return dot != std::string_view::npos && dot + 2 == f.size();
}

// Three characters (letters of the name, blanks padding a short one), or "N" for no name.
bool isDriverCode(std::string_view f) { return f.size() == 3 || f == "N"; }

// Reads a text field by field. A field is everything up to its ";"; it never
// holds "|" (which opens a record or closes a row) nor a control byte.
class Cursor {
 public:
  explicit Cursor(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

  std::size_t at() const { return at_; }
  std::string_view rest() const { return text_.substr(at_); }
  bool startsWith(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
  bool literal(std::string_view s) {
    if (!startsWith(s)) return false;
    at_ += s.size();
    return true;
  }
  bool bar() { return literal("|"); }

  bool field(std::string_view& out, bool allowLineEnds = false) {
    for (std::size_t i = at_; i < text_.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c == ';') {
        out = text_.substr(at_, i - at_);
        at_ = i + 1;
        return true;
      }
      if (c == '|' || c == 0x7F || (c < 0x20 && !(allowLineEnds && (c == '\r' || c == '\n')))) return false;
    }
    return false;
  }
  bool name(std::string_view& out) { return field(out); }
  bool integer(long long& out) {
    std::string_view f;
    return field(f) && toInt(f, out);
  }
  template <typename T>
  bool integerIn(T& out, long long low, long long high) {
    long long v = 0;
    if (!integer(v) || v < low || v > high) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool padded(int& out) {
    std::string_view f;
    long long v = 0;
    if (!field(f) || !toPaddedInt(f, v) || v < -9999 || v > 9999) return false;
    out = static_cast<int>(v);
    return true;
  }
  bool decimal(double& out) {
    std::string_view f;
    return field(f) && toDecimal(f, out);
  }
  // "%.1f"
  bool oneDecimal(double& out) {
    std::string_view f;
    return field(f) && isOneDecimal(f) && toDecimal(f, out);
  }
  // An integer, or "NS" for none.
  bool integerOrNone(std::optional<long long>& out) {
    std::string_view f;
    if (!field(f)) return false;
    if (isNoName(f)) {
      out.reset();
      return true;
    }
    long long v = 0;
    if (!toInt(f, v)) return false;
    out = v;
    return true;
  }
  bool sign(char& out) {
    std::string_view f;
    if (!field(f) || f.size() != 1 || (f[0] != '+' && f[0] != '-')) return false;
    out = f[0];
    return true;
  }
  bool signedTime(SignedTime& out) {
    std::string_view f;
    long long v = 0;
    if (!sign(out.sign) || !field(f)) return false;
    out.ms.reset();
    if (out.sign == '+' && f == "0") {
      out.form = SignedTime::Form::Missing;
    } else if (out.sign == '+' && f == "00") {
      out.form = SignedTime::Form::NotRun;
    } else if (out.sign == '+' && f == "000") {
      out.form = SignedTime::Form::NoLiveSplit;
    } else if (toInt(f, v) && v >= 0) {
      out.form = v == kNoTimeMs ? SignedTime::Form::NoTime : SignedTime::Form::Time;
      if (v != kNoTimeMs) out.ms = v;
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The driver field of the towers and the focus page: "* " marks the track record's holder.
std::string_view withoutRecordMark(std::string_view name, bool& isRecord) {
  isRecord = name.size() >= 2 && name[0] == '*' && name[1] == ' ';
  return isRecord ? name.substr(2) : name;
}

bool interval(Cursor& c, Interval& out) {
  std::string_view driver, trend;
  if (!c.name(driver) || !c.field(trend) || trend.size() != 1 || (trend[0] != '+' && trend[0] != '-') ||
      !c.integerOrNone(out.gapMs) || !c.integerOrNone(out.previousGapMs))
    return false;
  out.trend = trend[0];
  if (isNoName(driver)) {
    out.driver.reset();
  } else {
    out.driver = driver;
  }
  // 0 stands for "no earlier line yet", never a gap of its own.
  if (out.previousGapMs && *out.previousGapMs == 0) out.previousGapMs.reset();
  out.present = out.driver || out.gapMs || out.previousGapMs || out.trend != '+';
  return true;
}

CaptionKind kindOfTitle(std::string_view title, SpeedTrapLine& line) {
  line = SpeedTrapLine::None;
  if (title == velmora::wire::kTitleQualifying) return CaptionKind::Qualifying;
  if (title == velmora::wire::kTitleLastLap) return CaptionKind::LastLap;
  if (title == velmora::wire::kTitleFastest) return CaptionKind::Fastest;
  if (title == velmora::wire::kTitlePitStop) return CaptionKind::Pit;
  if (title == velmora::wire::kTitleSpeedFinishLine) line = SpeedTrapLine::Finish;
  if (title == velmora::wire::kTitleSpeedSector1) line = SpeedTrapLine::Sector1;
  if (title == velmora::wire::kTitleSpeedSector2) line = SpeedTrapLine::Sector2;
  return line == SpeedTrapLine::None ? CaptionKind::Other : CaptionKind::SpeedTrap;
}

// The most rows a list can have in a 2,000-byte segment: bounds the work on garbage.
constexpr long long kMaxRows = 400;

bool startsWithText(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWithText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "<n><suffix>" with n a count: "2 PITs", "+1 LAPs".
bool isCountWith(std::string_view value, std::string_view prefix, std::string_view suffix) {
  long long n = 0;
  if (!startsWithText(value, prefix) || !endsWithText(value, suffix) || value.size() <= prefix.size() + suffix.size())
    return false;
  std::string_view digits = value.substr(prefix.size(), value.size() - prefix.size() - suffix.size());
  return digits[0] != '-' && toInt(digits, n);
}

// The value field's forms per caption: a read whose value has another form
// holds bytes of an older text.
bool valueFits(CaptionKind kind, std::string_view value) {
  long long n = 0;
  double d = 0;
  switch (kind) {
    case CaptionKind::Qualifying:
    case CaptionKind::LastLap:
    case CaptionKind::Fastest:
      return value == "--.--.---" || lapTextMs(value).has_value();
    case CaptionKind::SpeedTrap:
      return isOneDecimal(value) && toDecimal(value, d);
    case CaptionKind::Pit:
      return value == "DNQ" || value == "NS" || isCountWith(value, "", " PITs");
    case CaptionKind::Standings:
    case CaptionKind::Finish:
      return toInt(value, n) || isCountWith(value, "+", " LAPs") || value == "FINISH" || value == "DNF" ||
             value == "DQ" || value == " " || value.empty() || value == "NS";
    default:
      return true;
  }
}

bool captionRow(Cursor& c, CaptionKind kind, CaptionRow& row, Checks checks) {
  std::string_view letter;
  long long position = 0;
  if (!c.field(row.positionText) || !toInt(row.positionText, position) || position < 0 || position > 9999 ||
      !c.name(row.driver) || !c.name(row.vehicle) || !c.field(letter) || letter.size() != 1 ||
      (letter[0] != 'T' && letter[0] != 'S') || !c.integerIn(row.pitStops, 0, 9999) || !c.field(row.value))
    return false;
  row.position = static_cast<int>(position);
  row.letter = letter[0];
  // Lap-text rows close with an empty field.
  bool emptyField = c.literal(";");
  bool lapRows = kind == CaptionKind::Qualifying || kind == CaptionKind::LastLap;
  if (kind != CaptionKind::Other && emptyField != lapRows) return false;
  if (!c.bar() || (checks == Checks::Full && !valueFits(kind, row.value))) return false;
  long long v = 0;
  switch (kind) {
    case CaptionKind::Standings:
    case CaptionKind::Finish:
      if (toInt(row.value, v) && v >= 0) row.gapMs = v;
      break;
    case CaptionKind::Qualifying:
    case CaptionKind::LastLap:
    case CaptionKind::Fastest:
      row.lapTimeMs = lapTextMs(row.value);
      break;
    case CaptionKind::SpeedTrap: {
      double speed = 0;
      if (toDecimal(row.value, speed)) row.speedKmh = speed;
      break;
    }
    default:
      break;
  }
  return true;
}

// Places written with two digits below 10 ("01"): the finishing order's rows.
bool hasPaddedPlaces(const Caption& caption) {
  for (const CaptionRow& row : caption.rows)
    if (row.positionText.size() == 2 && row.positionText[0] == '0') return true;
  return false;
}

bool focusListRow(Cursor& c, FocusListRow& row) {
  long long best = 0;
  std::string_view code;
  if (!c.integerIn(row.place, 0, 9999) || !c.name(code) || !isDriverCode(code)) return false;
  int fresh = 0;
  if (!c.integerIn(fresh, 0, 1) || !c.integer(best) || best < 0 || !c.integer(row.gapMs) || !c.bar()) return false;
  row.code = code;
  row.fresh = fresh == 1;
  if (best == kNoTimeMs) {
    row.bestLapMs.reset();
  } else {
    row.bestLapMs = best;
  }
  return true;
}

// A list row's gap is its best lap less place 1's (each truncated to ms on
// its own, so one ms either way), 0 without a time: a row whose gap does
// not fit holds digits of an older text.
bool gapFits(const std::vector<FocusListRow>& list, const FocusListRow& row) {
  if (row.place == 1) return row.gapMs == 0;
  if (!row.bestLapMs) return row.gapMs == 0;
  if (list.empty() || list.front().place != 1 || !list.front().bestLapMs) return true;
  long long off = *row.bestLapMs - *list.front().bestLapMs - row.gapMs;
  return off >= -1 && off <= 1;
}

// A best-lap row's three sectors add up to its lap (each truncated to ms on
// its own): a row where they do not holds digits of an older text.
bool sectorsFit(const TowerRow& row) {
  if (!row.bestLapMs) return true;
  long long sum = 0;
  for (const SignedTime& sector : row.sectors) {
    if (!sector.ms) return true;
    sum += *sector.ms;
  }
  long long off = *row.bestLapMs - sum;
  return off >= -2 && off <= 2;
}

// "0;" or "1;" and a place: how every tower row opens. A cut in the place
// (digits up to the end of the bytes or a zero byte) counts as an opening.
bool opensTowerRow(std::string_view rest) {
  if (rest.size() < 2 || (rest[0] != '0' && rest[0] != '1') || rest[1] != ';') return rest == "0" || rest == "1";
  std::size_t digits = 2;
  while (digits < rest.size() && digits < 7 && isDigit(rest[digits])) ++digits;
  if (digits == rest.size() || rest[digits] == '\0') return true;
  return digits > 2 && rest[digits] == ';';
}

bool towerRow(Cursor& c, TowerRow& row) {
  int onTrack = 0;
  long long best = 0;
  std::string_view driver;
  if (!c.integerIn(onTrack, 0, 1) || !c.integerIn(row.place, 0, 9999) || !c.name(driver) || !c.integer(best) ||
      best < 0 || !c.integer(row.gapMs))
    return false;
  for (SignedTime& sector : row.sectors)
    if (!c.signedTime(sector)) return false;
  if (!c.integerIn(row.laps, 0, 1000000) || !c.integer(row.topSpeedKmh) || row.topSpeedKmh < 0 ||
      row.topSpeedKmh > 9999 || !c.bar())
    return false;
  row.onTrack = onTrack == 1;
  row.driver = withoutRecordMark(driver, row.isRecord);
  if (best == 0 || best == kNoTimeMs) {
    row.bestLapMs.reset();
  } else {
    row.bestLapMs = best;
  }
  return true;
}

// A g value "%1.2f" read backwards from `end`: digits, ".", two digits, and a
// "-" that may stand directly after the previous value.
bool gBefore(std::string_view s, std::size_t& end, double& value) {
  std::size_t i = end;
  if (i < 4 || !isDigit(s[i - 1]) || !isDigit(s[i - 2]) || s[i - 3] != '.') return false;
  i -= 3;
  std::size_t digitsEnd = i;
  while (i > 0 && isDigit(s[i - 1])) --i;
  if (i == digitsEnd) return false;
  if (i > 0 && s[i - 1] == '-') --i;
  if (!toDecimal(s.substr(i, end - i), value)) return false;
  end = i;
  return true;
}

struct SharedValues {
  long long water = 0;
  long long oil = 0;
  std::string_view fuel;
};

bool stripValues(std::string_view strip, TelemetryStrip& out, SharedValues& shared) {
  std::size_t at = 0;
  auto number = [&](long long& v) {
    while (at < strip.size() && strip[at] == ' ') ++at;
    std::size_t start = at;
    if (at < strip.size() && strip[at] == '-') ++at;
    while (at < strip.size() && isDigit(strip[at])) ++at;
    return toInt(strip.substr(start, at - start), v);
  };
  auto literal = [&](std::string_view s) {
    if (strip.substr(at, s.size()) != s) return false;
    at += s.size();
    return true;
  };
  long long throttle = 0, brake = 0, water = 0, oil = 0;
  if (!number(throttle) || !number(brake) || !number(water) || !literal(" C") || !number(oil) || !literal(" C"))
    return false;
  if (at >= strip.size() || !isDigit(strip[at])) return false;
  int gear = strip[at] - '0';
  std::size_t dents = strip.rfind(" Dents=(");
  if (dents == std::string_view::npos || dents <= at || strip.back() != ')') return false;
  // The damage: eight digits between commas.
  std::string_view list = strip.substr(dents + 8, strip.size() - dents - 9);
  int count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % 2 == 0) {
      if (!isDigit(list[i]) || count == 8) return false;
      out.damage[count++] = list[i] - '0';
    } else if (list[i] != ',') {
      return false;
    }
  }
  if (count != 8) return false;
  // Backwards from the damage: the fuel after a blank, then the two g values.
  std::size_t end = dents;
  while (end > at && strip[end - 1] != ' ') --end;
  if (end == dents) return false;
  while (end > at && strip[end - 1] == ' ') --end;
  double longitudinal = 0, lateral = 0;
  if (!gBefore(strip, end, longitudinal)) return false;
  if (strip[end] != '-') {
    if (end == 0 || strip[end - 1] != ' ') return false;
    --end;
  }
  if (!gBefore(strip, end, lateral)) return false;
  // The values both lines carry, as the strip prints them.
  std::size_t fuelBegin = dents;
  while (fuelBegin > 0 && strip[fuelBegin - 1] != ' ') --fuelBegin;
  shared.water = water;
  shared.oil = oil;
  shared.fuel = strip.substr(fuelBegin, dents - fuelBegin);
  out.throttlePct = static_cast<int>(throttle);
  out.brakePct = static_cast<int>(brake);
  out.gear = gear;
  out.lateralG = lateral;
  out.longitudinalG = longitudinal;
  return true;
}

}  // namespace

// ---- Status records -----------------------------------------------------------

std::size_t parseBlank(std::string_view text) { return text.substr(0, 2) == "B;" ? 2 : kRejected; }
std::size_t parseNothing(std::string_view text) { return text.substr(0, 2) == "N;" ? 2 : kRejected; }
std::size_t parseSeek(std::string_view text) { return text.substr(0, 3) == "BS;" ? 3 : kRejected; }

// ---- Race page records -----------------------------------------------------------

std::size_t parseFastestLap(std::string_view text, FastestLap& out) {
  Cursor c(text);
  FastestLap r;
  if (!c.literal("|FLAP;") || !c.name(r.driver) || !c.name(r.team) || !c.integer(r.timeMs) ||
      !c.integerIn(r.laps, 0, 1000000))
    return kRejected;
  r.present = !(isNoName(r.driver) && isNoName(r.team) && r.timeMs == 0 && r.laps == 0);
  out = r;
  return c.at();
}

std::size_t parsePitStop(std::string_view text, PitStop& out) {
  Cursor c(text);
  PitStop r;
  if (!c.literal("|PIT;") || !c.integerIn(r.phase, 0, 3) || !c.integer(r.standingMs) || r.standingMs < 0)
    return kRejected;
  out = r;
  return c.at();
}

std::size_t parseLapComparison(std::string_view text, LapComparison& out) {
  Cursor c(text);
  LapComparison r;
  std::string_view back, front;
  if (!c.literal("|TLAP;") || !c.integerIn(r.leaderLaps, -1, 1000000) || !c.name(back)) return kRejected;
  for (auto& lap : r.backLapsMs)
    if (!c.integerOrNone(lap)) return kRejected;
  if (!c.name(front)) return kRejected;
  for (auto& difference : r.differencesMs)
    if (!c.integerOrNone(difference)) return kRejected;
  if (!isNoName(back)) r.backDriver = back;
  if (!isNoName(front)) r.frontDriver = front;
  r.present = r.backDriver || r.frontDriver;
  for (int i = 0; i < 3; ++i) r.present = r.present || r.backLapsMs[i] || r.differencesMs[i];
  out = r;
  return c.at();
}

std::size_t parseWinner(std::string_view text, Winner& out) {
  Cursor c(text);
  Winner r;
  std::string_view distance, speed;
  if (!c.literal("|W;") || !c.name(r.driver) || !c.name(r.team) || !c.integer(r.raceTimeMs) || !c.field(distance) ||
      !c.field(speed))
    return kRejected;
  constexpr std::string_view km = " Km", kmh = " KM/h";
  if (distance.size() <= km.size() || distance.substr(distance.size() - km.size()) != km ||
      !toDecimal(distance.substr(0, distance.size() - km.size()), r.distanceKm))
    return kRejected;
  if (speed.size() <= kmh.size() || speed.substr(speed.size() - kmh.size()) != kmh ||
      !toDecimal(speed.substr(0, speed.size() - kmh.size()), r.averageSpeedKmh))
    return kRejected;
  out = r;
  return c.at();
}

std::size_t parseLapChart(std::string_view text, LapChart& out) {
  Cursor c(text);
  LapChart r;
  std::string_view count;
  long long rows = 0;
  if (!c.literal("|C;") || !c.field(count) || !toInt(count, rows) || rows < -kMaxRows || rows > kMaxRows ||
      !c.integerIn(r.leaderLaps, -1, 1000000))
    return kRejected;
  r.count = static_cast<int>(rows);
  // Before the leader's first lap the chart is "|C;0;0;", with no "|" after
  // it; a chart with rows has a two-digit count ("|C;00;04;|" too).
  if (count == "0") {
    if (r.leaderLaps != 0) return kRejected;
    out = r;
    return c.at();
  }
  if (count.size() < 2) return kRejected;
  if (!c.bar()) return kRejected;
  for (int i = 0; i < r.count; ++i) {
    LapChartRow row;
    std::string_view code;
    if (!c.integerIn(row.row, i + 1, i + 1) || !c.name(code) || !isDriverCode(code) ||
        !c.integer(row.lastLapMs) || !c.integer(row.bestLapMs) || !c.integer(row.intervalMs) ||
        !c.integer(row.gapMs) || !c.bar())
      return kRejected;
    row.code = code;
    r.rows.push_back(row);
  }
  out = std::move(r);
  return c.at();
}

std::size_t parseCaption(std::string_view text, Caption& out, Checks checks) {
  Cursor c(text);
  Caption r;
  if (c.literal("|CX;")) {
    r.extended = true;
  } else if (!c.literal("|CR;")) {
    return kRejected;
  }
  // A page has at most 8 rows; past the field the count goes negative.
  if (!c.integerIn(r.count, -kMaxRows, 8) || !c.integerIn(r.leaderLaps, -1, 1000000)) return kRejected;
  if (r.extended) {
    if (!c.field(r.title)) return kRejected;
    r.kind = kindOfTitle(r.title, r.speedTrapLine);
  }
  if (!c.bar()) return kRejected;
  // The rows of a page run on from its first, which opens a page of 8.
  for (int i = 0; i < r.count; ++i) {
    CaptionRow row;
    if (!captionRow(c, r.kind, row, checks)) return kRejected;
    bool follows = i == 0 ? row.position % 8 == 1 : row.position == r.rows.back().position + 1;
    if (checks == Checks::Full && !follows) return kRejected;
    r.rows.push_back(row);
  }
  if (!r.extended && hasPaddedPlaces(r)) r.kind = CaptionKind::Finish;
  out = std::move(r);
  return c.at();
}

// ---- Race page ------------------------------------------------------------------

std::size_t parseRacePage(std::string_view text, RacePage& out, Checks checks) {
  Cursor c(text);
  RacePage r;
  long long sector = 0;
  if (!c.literal("R;") || !c.field(r.progress)) return kRejected;
  std::size_t slash = r.progress.find('/');
  if (slash != std::string_view::npos) {
    long long toGo = 0, laps = 0;
    std::string_view after = r.progress.substr(slash + 1);
    while (!after.empty() && after.back() == ' ') after.remove_suffix(1);
    if (!toPaddedInt(r.progress.substr(0, slash), toGo) || !toInt(after, laps) || laps < 0 || laps > 100000 ||
        toGo < -100000 || toGo > 100000)
      return kRejected;
    r.lapsToGo = static_cast<int>(toGo);
    r.raceLaps = static_cast<int>(laps);
  } else if (isSessionClock(r.progress)) {
    r.timeLeft = r.progress;
  } else {
    return kRejected;
  }
  if (!c.padded(r.place) || !c.padded(r.slot) || !c.name(r.driver) || !c.name(r.team) || !c.integer(r.lapClockMs) ||
      !c.integer(sector) || sector < 0 || sector > 2 || !c.signedTime(r.split) || !interval(c, r.ahead) ||
      !interval(c, r.behind) || !c.integerIn(r.redLights, 0, 100) || !c.integerIn(r.lightFrame, -100, 1000))
    return kRejected;
  r.sector = static_cast<int>(sector);

  std::size_t at = c.at();
  std::size_t used = parseFastestLap(text.substr(at), r.fastestLap);
  if (used == kRejected) return kRejected;
  at += used;
  if ((used = parsePitStop(text.substr(at), r.pit)) == kRejected) return kRejected;
  at += used;
  if ((used = parseLapComparison(text.substr(at), r.lapComparison)) == kRejected) return kRejected;
  at += used;
  // Laps to go are the race's laps less the leader's, which the lap comparison carries.
  bool full = checks == Checks::Full;
  if (full && r.lapsToGo && *r.raceLaps - *r.lapsToGo != r.lapComparison.leaderLaps) return kRejected;

  // The tail: the winner, then a caption or the lap chart. A tail that opens
  // but does not parse is a text caught half-written. A page may also end
  // without one, for an update, as a caption runs out; then only the end of
  // the segment's bytes or never-written (zero) bytes may follow, or a
  // caption's last page left behind (which reads as an empty caption): other
  // bytes there cannot be told from a lap comparison completed by an older
  // text's bytes, so such a read is turned away and the next update read.
  auto endsHere = [&text](std::size_t end) { return end == text.size() || text[end] == '\0'; };
  // The tail's leader laps are the lap comparison's (the same count, taken
  // from the place table; a lap's difference is let pass).
  auto sameLeaderLaps = [&r, full](int laps) {
    return !full || (laps - r.lapComparison.leaderLaps <= 1 && r.lapComparison.leaderLaps - laps <= 1);
  };
  // A text that stood still is whole: a tail that does not parse, or other
  // bytes after the lap comparison, are an older text's, and the page ends there.
  auto endOfStillText = [&]() {
    out = std::move(r);
    return at;
  };
  std::string_view rest = text.substr(at);
  if (rest.substr(0, 3) == "|W;") {
    Winner winner;
    if ((used = parseWinner(rest, winner)) == kRejected) return full ? kRejected : endOfStillText();
    r.winner = winner;
    at += used;
    rest = text.substr(at);
  }
  if (rest.substr(0, 3) == "|C;") {
    LapChart chart;
    if ((used = parseLapChart(rest, chart)) == kRejected) return full ? kRejected : endOfStillText();
    if (!chart.rows.empty() && !sameLeaderLaps(chart.leaderLaps)) return kRejected;
    r.lapChart = std::move(chart);
    at += used;
  } else if (rest.substr(0, 4) == "|CR;" || rest.substr(0, 4) == "|CX;") {
    Caption caption;
    if ((used = parseCaption(rest, caption, checks)) == kRejected) return full ? kRejected : endOfStillText();
    if (!sameLeaderLaps(caption.leaderLaps)) return kRejected;
    // The finishing order runs alone once the leader has taken the flag: no
    // winner record before it. A running order always follows the winner.
    if (!caption.extended) {
      if (r.winner) {
        caption.kind = CaptionKind::Standings;
      } else if (r.lapsToGo && *r.lapsToGo <= 0) {
        caption.kind = CaptionKind::Finish;
      }
    }
    r.caption = std::move(caption);
    at += used;
  } else if (full && !endsHere(at)) {
    return kRejected;
  }
  out = std::move(r);
  return at;
}

// ---- Focus page ------------------------------------------------------------------

std::size_t parseFocusPage(std::string_view text, FocusPage& out, Checks checks) {
  Cursor c(text);
  FocusPage r;
  std::string_view reference;
  long long referenceNext = 0, ownLast = 0;
  if (!c.literal("Q;") || !c.field(r.timeLeft) || !isSessionClock(r.timeLeft)) return kRejected;
  // Only the green flag is followed by ";"; the others run into the place.
  if (c.literal("K;")) {
    r.flag = 'K';
  } else if (c.literal("Y")) {
    r.flag = 'Y';
  } else if (c.literal("I")) {
    r.flag = 'I';
  } else if (c.literal("S")) {
    r.flag = 'S';
  } else {
    return kRejected;
  }
  if (!c.padded(r.place) || !c.padded(r.slot) || !c.name(r.driver) || !c.name(r.team) ||
      !c.integerIn(r.sector, 0, 2) || !c.name(reference) || !c.integer(r.lapClockMs) || !c.integer(referenceNext) ||
      !c.integer(ownLast) || !c.signedTime(r.againstReference) || !c.signedTime(r.againstOwnBest) ||
      !c.decimal(r.referenceSpeedNextKmh) || !c.decimal(r.referenceSpeedLastKmh) || !c.decimal(r.ownSpeedKmh))
    return kRejected;
  r.reference = withoutRecordMark(reference, r.referenceIsRecord);
  if (referenceNext != 0) r.referenceNextMs = referenceNext;
  if (ownLast != 0) r.ownLastMs = ownLast;
  if (!c.literal("|CQ;") || !c.integerIn(r.listCount, 0, kMaxRows) || !c.bar()) return kRejected;
  // A place without a record has no row, so the rows end where the place
  // numbers stop rising: what follows then is left over from an older text.
  // A row that opens with the next place must be whole, else the text was
  // caught half-written.
  int previous = 0;
  while (static_cast<int>(r.list.size()) < r.listCount) {
    std::string_view rest = c.rest();
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 5 && isDigit(rest[digits])) ++digits;
    bool closed = digits == rest.size() || rest[digits] == ';' || rest[digits] == '\0';
    long long place = 0;
    if (digits == 0 || !closed || !toInt(rest.substr(0, digits), place) || place <= previous || place > r.listCount)
      break;
    FocusListRow row;
    if (!focusListRow(c, row) || (checks == Checks::Full && !gapFits(r.list, row))) return kRejected;
    previous = row.place;
    r.list.push_back(row);
  }
  out = std::move(r);
  return c.at();
}

// ---- Towers ------------------------------------------------------------------------

std::size_t parseTower(std::string_view text, Tower& out, Checks checks) {
  Cursor c(text);
  Tower r;
  if (c.literal("TL;")) {
    r.live = true;
  } else if (!c.literal("TB;")) {
    return kRejected;
  }
  if (!c.integerIn(r.count, -kMaxRows, kMaxRows) || !c.oneDecimal(r.trackTempC) || !c.oneDecimal(r.airTempC) ||
      !c.field(r.timeLeft) || !isSessionClock(r.timeLeft) || !c.bar())
    return kRejected;
  // The header counts the place-1 row and the operator's window, but a car
  // the plug-in has no record of yet, places beyond a field that shrank and
  // a missing place-1 car have no row: the rows end where no row follows.
  // What opens like a row ("1;5;") must be a whole one, else the text was
  // caught half-written.
  int rows = r.count > 1 ? r.count : 1;
  for (int i = 0; i < rows && opensTowerRow(c.rest()); ++i) {
    TowerRow row;
    if (!towerRow(c, row)) return kRejected;
    // The track record's row has the best-lap form under either header.
    if (checks == Checks::Full && (!r.live || row.isRecord) && !sectorsFit(row)) return kRejected;
    r.rows.push_back(row);
  }
  out = std::move(r);
  return c.at();
}

// ---- Telemetry ---------------------------------------------------------------------

std::size_t parseTelemetryPage(std::string_view text, TelemetryPage& out, Checks checks) {
  TelemetryPage r;
  if (text.size() < 2 || (text[0] != 'Y' && text[0] != 'G') || text[1] != ';') return kRejected;
  r.status = text[0];
  std::size_t lineEnd = text.find('\n', 2);
  if (lineEnd == std::string_view::npos) return kRejected;
  r.strip = text.substr(2, lineEnd - 2);
  for (char ch : r.strip) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || ch == ';' || ch == '|') return kRejected;
  }
  TelemetryStrip strip;
  SharedValues shared;
  if (stripValues(r.strip, strip, shared)) r.stripValues = strip;
  Cursor c(text, lineEnd + 1);
  std::string_view speed, fuel, fuelLaps;
  // Speed, fuel and laps of fuel have one decimal.
  auto oneDecimal = [](std::string_view f, double& v) { return isOneDecimal(f) && toDecimal(f, v); };
  if (!c.literal(";") || !c.field(speed) || !oneDecimal(speed, r.speedKmh) || !c.integer(r.rpm) ||
      !c.integer(r.rpmLimit) || !c.integer(r.waterC) || !c.integer(r.oilC) || !c.field(fuel) ||
      !oneDecimal(fuel, r.fuelL) || !c.field(fuelLaps) || !oneDecimal(fuelLaps, r.fuelLaps))
    return kRejected;
  // Both lines come from the same values: a list that disagrees with the
  // strip was completed by an older text's bytes.
  if (checks == Checks::Full && r.stripValues &&
      (shared.water != r.waterC || shared.oil != r.oilC || shared.fuel != fuel))
    return kRejected;
  out = r;
  return c.at();
}

// ---- Header line ---------------------------------------------------------------------

std::size_t parseHeaderLine(std::string_view text, HeaderLine& out) {
  Cursor c(text);
  HeaderLine r;
  std::string_view recordLap;
  // The style file's first line may carry its line end.
  if (!c.literal(";") || !c.field(r.style, true)) return kRejected;
  while (!r.style.empty() && (r.style.back() == '\r' || r.style.back() == '\n')) r.style.remove_suffix(1);
  if (r.style.find_first_of("\r\n") != std::string_view::npos) return kRejected;
  if (!c.name(r.mod) || !c.name(r.holderField) || r.holderField.empty() || !c.name(r.recordFile) ||
      !c.integer(r.loads) || r.loads < 0 || !c.field(recordLap) || !toSecondsMs(recordLap, r.recordLapMs))
    return kRejected;
  // The last field has no ";": seconds, ",MANT=" and one digit.
  std::string_view rest = c.rest();
  std::size_t mant = rest.find(",MANT=");
  if (mant == std::string_view::npos || mant + 7 > rest.size() || mant > 20) return kRejected;
  char kept = rest[mant + 6];
  if ((kept != '0' && kept != '1') || !toSecondsMs(rest.substr(0, mant), r.recordBestMs)) return kRejected;
  r.keptDrivers = kept == '1';
  r.headerLength = c.at() + mant + 7;
  out = r;
  return r.headerLength;
}

// ---- Channels --------------------------------------------------------------------------

ScoreText parseScoreText(std::string_view segment, Checks checks) {
  ScoreText r;
  std::string_view two = segment.substr(0, 2);
  if (two == "B;") {
    r.kind = ScoreText::Kind::Blank;
    r.length = parseBlank(segment);
  } else if (two == "R;") {
    r.length = parseRacePage(segment, r.race, checks);
    r.kind = ScoreText::Kind::Race;
  } else if (two == "Q;") {
    r.length = parseFocusPage(segment, r.focus, checks);
    r.kind = ScoreText::Kind::Focus;
  } else if (two == "TB" || two == "TL") {
    r.length = parseTower(segment, r.tower, checks);
    r.kind = ScoreText::Kind::Tower;
  }
  if (r.length == kRejected) r.kind = ScoreText::Kind::Rejected;
  return r;
}

TelemetryText parseTelemetryText(std::string_view segment, Checks checks) {
  TelemetryText r;
  if (segment.substr(0, 3) == "BS;") {
    r.kind = TelemetryText::Kind::Seek;
    r.length = parseSeek(segment);
  } else if (segment.substr(0, 2) == "N;") {
    r.kind = TelemetryText::Kind::Nothing;
    r.length = parseNothing(segment);
  } else {
    r.kind = TelemetryText::Kind::Telemetry;
    r.length = parseTelemetryPage(segment, r.page, checks);
  }
  if (r.length == kRejected) r.kind = TelemetryText::Kind::Rejected;
  return r;
}

DebugText parseDebugText(std::string_view segment, std::string_view scoreText) {
  DebugText r;
  r.length = parseHeaderLine(segment, r.header);
  if (r.length == kRejected) return r;
  r.ok = true;
  std::string_view after = segment.substr(r.length);
  if (scoreText.substr(0, 2) == "Q;" && after.substr(0, scoreText.size()) == scoreText) {
    // The score channel has taken this text already, with whatever checks its reads called for.
    FocusPage focus;
    if (parseFocusPage(scoreText, focus, Checks::GrammarOnly) == scoreText.size()) {
      r.focus = std::move(focus);
      r.length += scoreText.size();
    }
  }
  return r;
}

// ---- Text ----------------------------------------------------------------------------------

void appendWindows1252(std::string& out, std::string_view bytes) {
  // 0x80-0x9F; the five bytes Windows-1252 leaves undefined keep their C1 code point.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
      continue;
    }
    char32_t cp = b < 0xA0 ? kHigh[b - 0x80] : b;
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

std::string decodeWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendWindows1252(out, bytes);
  return out;
}

std::optional<long long> lapTextMs(std::string_view text) {
  // "mm.ss.mmm": minutes (two digits or more), seconds, milliseconds.
  std::size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos || second != first + 3 || text.size() != second + 4) return std::nullopt;
  long long minutes = 0, seconds = 0, millis = 0;
  std::string_view m = text.substr(0, first), s = text.substr(first + 1, 2), ms = text.substr(second + 1);
  if (m.empty() || m[0] == '-' || !toInt(m, minutes) || s[0] == '-' || !toInt(s, seconds) || seconds > 59 ||
      ms[0] == '-' || !toInt(ms, millis))
    return std::nullopt;
  return (minutes * 60 + seconds) * 1000 + millis;
}

}  // namespace page_parser
