// Field formatters shared by every page composer. Each field formatter writes
// its result into the caller's scratch buffer (from its first character,
// NUL-terminated, never past `cap`), so the buffer holds exactly the new field.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>

#include "host_api/host_records.h"
#include "state/state_tables.h"
#include "text/text.h"

namespace velmora {

// A time is absent when it is <= 0 or exactly 400000. A value that is not a
// finite number (NaN, infinity) is no time either, so it never reaches the air.
// Inline: the pages ask it of every time they show.
inline bool isAbsentTime(float t) { return !(t > 0.0f) || t == 400000.0f || std::isinf(t); }

// Conversion toward zero to a 32-bit integer; values outside the range
// saturate and NaN gives 0, so no host value makes the conversion undefined.
inline int truncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// A number with `places` decimals as printf prints it, except that a value
// exactly halfway rounds away from zero (2.5 gives "3", -2.5 gives "-3"),
// which is how the display expects every rounded field. A value that is not
// finite prints as 0; the text is never longer than the buffer.
struct NumberText {
  char text[64];
  const char* c_str() const { return text; }
};
NumberText fixedText(double v, int places = 0);
// Exactly printf's "%.*f" (exact halves to the even digit, "nan" and "inf" as
// printf writes them), without printf for all but the rare near-halves.
NumberText printfFixedText(double v, int places);

void formatLapTime(char* buf, std::size_t cap, float t);
void formatTimeRemaining(char* buf, std::size_t cap, const HostScoring& scoring);
// The progress field of a lap race: laps to go right-aligned in 3, "/", the
// race laps left-aligned in 3.
void writeLapsLeft(char* buf, std::size_t cap, long long left, int maxLaps);
void formatMilliseconds(char* buf, std::size_t cap, float t);
// The same fields appended to a page, each whole or not at all.
void appendWholeNumber(text::Appender& out, double v);  // fixedText(v)
void writeWholeNumber(text::RowWriter& out, double v);
void writeDifferenceMs(text::RowWriter& out, float a, float b);
void appendMilliseconds(text::Appender& out, float t);
void appendSignedGap(text::Appender& out, float a, float b);
void appendDifferenceMs(text::Appender& out, float a, float b);
void appendTimeAgainst(text::Appender& out, float a, float b);
void formatSignedGap(char* buf, std::size_t cap, float a, float b);
void formatDifferenceMs(char* buf, std::size_t cap, float a, float b);

// Short texts returned by value, so no formatter allocates.

const char* compareSign(float p, float q, int flag);
ShortText abbreviateName(const char* driverName);
ShortText driverCode(const char* driverName);
// The same for a text member that may lack its terminator: reads at most
// `arraySize` characters.
ShortText abbreviateName(const char* driverName, std::size_t arraySize);
ShortText driverCode(const char* driverName, std::size_t arraySize);
const char* finishStatusText(int status);

}  // namespace velmora
