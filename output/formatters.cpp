#include "output/formatters.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace velmora {

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// A product or difference rounded to single precision, as the page prints it.
// A value beyond the float range is held at the largest float, so "%.f" never
// prints "inf".
double asSingle(double v) {
  if (std::isnan(v)) return 0.0;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<double>(static_cast<float>(v));
}

std::size_t nameLength(const char* name, std::size_t arraySize) {
  if (!name) return 0;
  return arraySize == kNoLimit ? std::strlen(name) : text::boundedLength(name, arraySize);
}

void formatClockSeconds(char* buf, std::size_t cap, double t) {
  int whole = truncToInt(t);
  int hours = whole / 3600;
  int minutes = (whole % 3600) / 60;
  // Seconds come from t itself, not from the whole-second count.
  int seconds = truncToInt(std::fabs(t - minutes * 60.0 - hours * 3600.0));
  // "%01d:%02d.%02d;" written directly.
  char clock[48];
  char* end = clock + sizeof clock;
  char* at = text::writeInt(clock, end, hours, 1, true);
  *at++ = ':';
  at = text::writeInt(at, end, minutes, 2, true);
  *at++ = '.';
  at = text::writeInt(at, end, seconds, 2, true);
  *at++ = ';';
  *at = '\0';
  text::copy(buf, cap, clock);
}

}  // namespace

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Exact text of |v| (or v) with `places` decimals, as printf writes it.
void exactFixed(char* out, std::size_t cap, double v, int places) {
  *std::to_chars(out, out + cap - 1, v, std::chars_format::fixed, places).ptr = '\0';
}

// The quick form of a fixed decimal: when |v| x 10^places stays below 1e9
// its double product is off the exact one by less than 1e-7, so a product
// whose fraction is not within 1e-6 of a half rounds exactly as the exact
// value does. Writes the text and returns true then; false leaves the
// near-halves (and large values) to the exact digits.
bool quickFixed(NumberText& out, double v, int places) {
  double scaled = std::fabs(v) * kPowersOfTen[places];
  if (!(scaled < 1e9)) return false;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  unsigned long long n = static_cast<unsigned long long>(whole) + (fraction > 0.5 ? 1 : 0);
  char* at = out.text;
  if (std::signbit(v)) *at++ = '-';  // "-0.0" too, as printf writes it
  unsigned long long unit = static_cast<unsigned long long>(kPowersOfTen[places]);
  at = std::to_chars(at, out.text + sizeof out.text - 1, n / unit).ptr;
  if (places > 0) {
    *at++ = '.';
    unsigned long long fractionDigits = n % unit;
    for (int i = places - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + fractionDigits % 10);
      fractionDigits /= 10;
    }
    at += places;
  }
  *at = '\0';
  return true;
}

double boundedForText(double v) {
  if (!std::isfinite(v)) return 0.0;
  // Far beyond any float product the page prints; keeps the text short.
  if (v > 1e50) return 1e50;
  if (v < -1e50) return -1e50;
  return v;
}

}  // namespace

NumberText fixedText(double v, int places) {
  NumberText out;  // every path below writes a terminated text
  out.text[0] = '\0';
  v = boundedForText(v);
  if (places <= 0) {
    // std::round works on the exact value and takes halves away from zero.
    double r = std::round(v);
    if (std::fabs(r) < 1e18) {
      // Whole numbers are most of every page: integer text, no float printing.
      char* at = out.text;
      if (r == 0.0 && std::signbit(r)) *at++ = '-';  // "-0", as printf writes it
      *std::to_chars(at, out.text + sizeof out.text - 1, static_cast<long long>(r)).ptr = '\0';
    } else {
      exactFixed(out.text, sizeof out.text, r, 0);
    }
    return out;
  }
  if (places > 9) places = 9;
  if (quickFixed(out, v, places)) return out;
  double scaled = std::fabs(v) * std::pow(10.0, places);
  double fraction = scaled - std::floor(scaled);
  if (std::fabs(fraction - 0.5) < 1e-6 && std::fabs(v) < 1e9) {
    // Possibly an exact half: printf would take it to the even digit. Look at
    // the exact decimal expansion and nudge a true half past the midpoint.
    char wide[128];
    exactFixed(wide, sizeof wide, std::fabs(v), places + 60);
    const char* point = std::strchr(wide, '.');
    bool half = point && point[places + 1] == '5';
    for (const char* c = point ? point + places + 2 : wide; half && *c; ++c) half = *c == '0';
    if (half) {
      double nudged = std::fabs(v) + std::pow(10.0, -(places + 3));
      char* at = out.text;
      if (v < 0) *at++ = '-';
      exactFixed(at, sizeof out.text - 1, nudged, places);
      return out;
    }
  }
  exactFixed(out.text, sizeof out.text, v, places);
  return out;
}

NumberText printfFixedText(double v, int places) {
  NumberText out;
  out.text[0] = '\0';
  if (places < 0) places = 0;
  if (places > 9) places = 9;
  if (!std::isfinite(v)) {
    std::snprintf(out.text, sizeof out.text, "%.*f", places, v);  // "nan", "-inf": printf's own words
    return out;
  }
  if (!quickFixed(out, v, places)) exactFixed(out.text, sizeof out.text, v, places);
  return out;
}

void formatLapTime(char* buf, std::size_t cap, float t) {
  if (isAbsentTime(t)) {
    text::copy(buf, cap, "--.--.---;");
    return;
  }
  int whole = truncToInt(t);
  int minutes = whole / 60;
  int seconds = whole % 60;
  // Milliseconds are truncated, not rounded: 65.1 is 65.0999985 and shows 099.
  int millis = truncToInt((static_cast<double>(t) - whole) * 1000.0);
  if (millis < 0) millis = 0;
  if (millis > 999) millis = 999;
  // "%02d.%02d.%03d;" written directly.
  char lap[48];
  char* end = lap + sizeof lap;
  char* at = text::writeInt(lap, end, minutes, 2, true);
  *at++ = '.';
  at = text::writeInt(at, end, seconds, 2, true);
  *at++ = '.';
  at = text::writeInt(at, end, millis, 3, true);
  *at++ = ';';
  *at = '\0';
  text::copy(buf, cap, lap);
}

void formatTimeRemaining(char* buf, std::size_t cap, const HostScoring& scoring) {
  double left = static_cast<double>(scoring.sessionEndTime) - scoring.sessionTime;
  if (!(left > 0.0)) left = 0.0;
  formatClockSeconds(buf, cap, left);
}

void writeLapsLeft(char* buf, std::size_t cap, long long left, int maxLaps) {
  // "%3lld/%-3d;" written directly.
  char progress[64];
  char* end = progress + sizeof progress;
  char* at = text::writeInt(progress, end, left, 3);
  *at++ = '/';
  at = text::writeInt(at, end, maxLaps, -3);
  *at++ = ';';
  *at = '\0';
  text::copy(buf, cap, progress);
}

void appendWholeNumber(text::Appender& out, double v) {
  // The common case written straight on: a finite value of integer range.
  if (v > -1e18 && v < 1e18) {
    double r = std::round(v);
    const std::size_t mark = out.length();
    if (r == 0.0 && std::signbit(r)) out.appendChar('-');  // "-0", as printf writes it
    out.appendInt(static_cast<long long>(r));
    out.commit(mark);
    return;
  }
  out.append(fixedText(v).c_str());
}

void writeWholeNumber(text::RowWriter& out, double v) {
  if (v > -1e18 && v < 1e18) {
    double r = std::round(v);
    if (r == 0.0 && std::signbit(r)) out.putChar('-');  // "-0", as printf writes it
    out.putInt(static_cast<long long>(r));
    return;
  }
  out.put(fixedText(v).c_str());
}

void writeDifferenceMs(text::RowWriter& out, float a, float b) {
  if (isAbsentTime(a) || isAbsentTime(b)) {
    out.put("0;", 2);
    return;
  }
  writeWholeNumber(out, asSingle((static_cast<double>(a) - b) * 1000.0));
  out.putChar(';');
}

void appendMilliseconds(text::Appender& out, float t) {
  if (isAbsentTime(t)) {
    out.append("0;", 2);
    return;
  }
  const std::size_t mark = out.length();
  appendWholeNumber(out, asSingle(static_cast<double>(t) * 1000.0));
  out.appendChar(';');
  out.commit(mark);
}

void appendSignedGap(text::Appender& out, float a, float b) {
  if (isAbsentTime(a) || isAbsentTime(b)) {
    out.append("+;0;", 4);
    return;
  }
  double d = asSingle((static_cast<double>(a) - b) * 1000.0);
  const std::size_t mark = out.length();
  out.append(d > 0.0 ? "+;" : "-;", 2);
  appendWholeNumber(out, std::fabs(d));
  out.appendChar(';');
  out.commit(mark);
}

void appendDifferenceMs(text::Appender& out, float a, float b) {
  if (isAbsentTime(a) || isAbsentTime(b)) {
    out.append("0;", 2);
    return;
  }
  const std::size_t mark = out.length();
  appendWholeNumber(out, asSingle((static_cast<double>(a) - b) * 1000.0));
  out.appendChar(';');
  out.commit(mark);
}

void appendTimeAgainst(text::Appender& out, float a, float b) {
  if (isAbsentTime(a)) {
    out.append("+;0;", 4);
    return;
  }
  if (isAbsentTime(b)) {
    out.append("+;00;", 5);
    return;
  }
  // At least one whole millisecond slower than the reference to carry "+".
  bool slower = truncToInt((static_cast<double>(a) - b) * 1000.0) > 0;
  const std::size_t mark = out.length();
  out.append(slower ? "+;" : "-;", 2);
  appendWholeNumber(out, static_cast<double>(a) * 1000.0);
  out.appendChar(';');
  out.commit(mark);
}

namespace {

// A field made by one of the appenders above, into a caller's buffer (cut to
// `cap` as a formatted write cuts it).
template <typename Append>
void intoBuffer(char* buf, std::size_t cap, Append append) {
  char field[160];
  field[0] = '\0';
  text::Appender out(field, sizeof field);
  append(out);
  text::copy(buf, cap, field);
}

}  // namespace

void formatMilliseconds(char* buf, std::size_t cap, float t) {
  intoBuffer(buf, cap, [t](text::Appender& out) { appendMilliseconds(out, t); });
}

void formatSignedGap(char* buf, std::size_t cap, float a, float b) {
  intoBuffer(buf, cap, [a, b](text::Appender& out) { appendSignedGap(out, a, b); });
}

void formatDifferenceMs(char* buf, std::size_t cap, float a, float b) {
  intoBuffer(buf, cap, [a, b](text::Appender& out) { appendDifferenceMs(out, a, b); });
}

const char* compareSign(float p, float q, int flag) {
  if (flag == 1) return p > q ? "-" : "+";
  return p < q ? "+" : "-";
}

ShortText abbreviateName(const char* driverName, std::size_t arraySize) {
  constexpr std::size_t kPart = 16;
  ShortText out{};
  std::size_t n = nameLength(driverName, arraySize);
  const char* space = n ? static_cast<const char*>(std::memchr(driverName, ' ', n)) : nullptr;
  if (!space) {
    std::size_t keep = n < kPart ? n : kPart;
    if (keep) std::memcpy(out.text, driverName, keep);
    out.text[keep] = '\0';
    return out;
  }
  // The initial, then the text from the space on, cut to 16 characters.
  std::size_t rest = n - static_cast<std::size_t>(space - driverName);
  if (rest > kPart) rest = kPart;
  out.text[0] = driverName[0];
  std::memcpy(out.text + 1, space, rest);
  out.text[1 + rest] = '\0';
  return out;
}

ShortText abbreviateName(const char* driverName) { return abbreviateName(driverName, kNoLimit); }

ShortText driverCode(const char* driverName, std::size_t arraySize) {
  ShortText out{};
  std::size_t n = nameLength(driverName, arraySize);
  if (n == 0) {
    out.text[0] = 'N';
    return out;
  }
  const char* space = static_cast<const char*>(std::memchr(driverName, ' ', n));
  std::size_t k = space ? static_cast<std::size_t>(space - driverName) : 0;
  const char* from = driverName;
  std::size_t available = n;
  if (space && k >= 3 && n - k > 3) {
    from = space + 1;
    available = 3;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    char c = i < available ? from[i] : ' ';
    out.text[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out.text[3] = '\0';
  return out;
}

ShortText driverCode(const char* driverName) { return driverCode(driverName, kNoLimit); }

const char* finishStatusText(int status) {
  switch (status) {
    case 0: return " ";
    case 1: return "FINISH";
    case 2: return "DNF";
    case 3: return "DQ";
    default: return "";
  }
}

}  // namespace velmora
