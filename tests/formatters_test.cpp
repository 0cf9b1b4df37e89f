// The page fields as the display program parses them: placeholders, signs,
// rounding and name shortening, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "output/formatters.h"
#include "output/race_page.h"
#include "helpers/composer_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::RacePageMemory;
using velmora::abbreviateName;
using velmora::appendTimeAgainst;
using velmora::compareSign;
using velmora::composeRacePage;
using velmora::driverCode;
using velmora::finishStatusText;
using velmora::fixedText;
using velmora::formatDifferenceMs;
using velmora::formatLapTime;
using velmora::formatMilliseconds;
using velmora::formatSignedGap;
using velmora::formatTimeRemaining;
using velmora::truncToInt;

namespace {

// NaN compares false with everything, so a guard such as `t <= 0` alone lets it through; the
// tables below therefore list it as its own case beside the infinities.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The returned string ends at the first terminator in the buffer, so a field that isn't closed
// right after its `;` drags x's into the result and the comparison fails.
std::string lapTime(float t) {
  char buf[2000];
  std::memset(buf, 'x', sizeof buf);  // nothing of the old content may survive
  formatLapTime(buf, sizeof buf, t);
  return buf;
}

// The clock as the race page's time left shows it: `t` seconds to go.
std::string clock(float t) {
  char buf[2000];
  std::memset(buf, 'x', sizeof buf);
  testing_support::ScoringUpdate update;
  // With the current time at zero, end minus now is exactly `t`, so the tables can give the
  // seconds left directly.
  update.scoring.sessionTime = 0.0f;
  update.scoring.sessionEndTime = t;
  formatTimeRemaining(buf, sizeof buf, update.record());
  return buf;
}

// The progress field of the race page made from this update ("R;" first).
std::string raceProgress(testing_support::ScoringUpdate& update) {
  auto state = std::make_unique<BroadcastState>();
  state->focusMode = velmora::FocusMode::kPlayerKnown;  // the player's car is known: the page is made
  update.scoring.sessionType = kSessionRace;
  const HostScoring& scoring = update.record();
  auto memory = std::make_unique<RacePageMemory>();
  char page[2000];
  // An empty page to start with means that a composer that writes nothing leads to the "no race
  // page" text below and not to a read of uninitialised memory.
  page[0] = '\0';
  composeRacePage(*state, scoring, *testing_support::freshFieldView(*state, scoring), *memory, page, sizeof page);
  std::string text(page);
  if (text.rfind("R;", 0) != 0) return "no race page: " + text;
  // The length runs up to and including the field's own `;`. In "R; 38/50 ;" that `;` is at index
  // 9, so 8 characters from index 2 give " 38/50 ;". If there is no second `;`, the rest of the
  // page is returned.
  return text.substr(2, text.find(';', 2) - 1);
}

// The "against" pair of the timing blocks, into a buffer.
void timeAgainst(char* buf, std::size_t cap, float a, float b) {
  // Wraps the appender in the buffer signature of the other pair formatters, so that one table can
  // drive all three.
  char field[160];
  field[0] = '\0';
  velmora::text::Appender out(field, sizeof field);
  appendTimeAgainst(out, a, b);
  velmora::text::copy(buf, cap, field);
}

std::string milliseconds(float t) {
  // A formatter that writes nothing, or appends where it should overwrite, leaves "left over" in
  // the result and fails the comparison.
  char buf[2000] = "left over";
  formatMilliseconds(buf, sizeof buf, t);
  return buf;
}

using PairFormatter = void (*)(char*, std::size_t, float, float);

std::string pair(PairFormatter f, float a, float b) {
  char buf[2000] = "left over";
  f(buf, sizeof buf, a, b);
  return buf;
}

// Shared by the lap time, clock and millisecond tables; `expected` includes the field's closing
// `;`.
struct TimeCase {
  float t;
  const char* expected;
};

// Digits are cut, not rounded: 65.1f is held as about 65.099998 and shows 099, and 59.9999f stays
// at 59.999 and does not roll over to a minute. Minutes are not split into hours, so 6000 s gives
// a three-digit 100. Zero, negative, 400000 and non-finite times all give the dashes.
TEST(LapTimeTest, MinutesSecondsAndTruncatedMilliseconds) {
  const TimeCase cases[] = {
      {83.456f, "01.23.456;"},  {90.0f, "01.30.000;"},     {0.5f, "00.00.500;"},
      {65.1f, "01.05.099;"},    {3725.25f, "62.05.250;"},  {6000.0f, "100.00.000;"},
      {61.001f, "01.01.000;"},  {59.9999f, "00.59.999;"},  {0.0f, "--.--.---;"},
      {-1.0f, "--.--.---;"},    {400000.0f, "--.--.---;"}, {kNaN, "--.--.---;"},
      {kInf, "--.--.---;"},     {-kInf, "--.--.---;"},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(lapTime(c.t), c.expected) << c.t;
}

TEST(LapTimeTest, HugeTimesStayBoundedAndWellFormed) {
  // Beyond the 32-bit range the whole seconds saturate; the field keeps its form.
  std::string text = lapTime(3.0e38f);
  EXPECT_EQ(text.back(), ';');
  EXPECT_LT(text.size(), 30u);
  // Room for five characters and the terminator, which is just the "01.23" of "01.23.456;".
  char small[6];
  formatLapTime(small, sizeof small, 83.456f);  // a short buffer is cut, never overrun
  EXPECT_STREQ(small, "01.23");
}

// Hours are not padded, while minutes and seconds take two digits: 5025.3 s is 1 h, 23 min and 45
// s, the fraction dropped. 3599.99 s must therefore stay at 0:59.59 and not become a full hour.
TEST(ClockTest, HoursMinutesAndWholeSeconds) {
  const TimeCase cases[] = {
      {5025.3f, "1:23.45;"},    {59.9f, "0:00.59;"},   {36000.5f, "10:00.00;"},
      {0.0f, "0:00.00;"},       {125.0f, "0:02.05;"},  {3599.99f, "0:59.59;"},
      {kNaN, "0:00.00;"},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(clock(c.t), c.expected) << c.t;
  // For these extremes only the closing `;` is checked; the digits before it are left open.
  EXPECT_EQ(clock(3.0e38f).back(), ';');
  EXPECT_EQ(clock(-3.0e38f).back(), ';');
}

// Here both ends of the subtraction vary: 1125.5 - 1000 leaves 125.5 s, shown as 2 min 05 s. A
// session past its end and a NaN end time both show zero.
TEST(ClockTest, TimeRemainingNeverGoesBelowZero) {
  testing_support::ScoringUpdate update;
  struct {
    float now, end;
    const char* expected;
  } cases[] = {
      {0.0f, 3600.0f, "1:00.00;"},
      {1000.0f, 1125.5f, "0:02.05;"},
      {1200.0f, 1125.0f, "0:00.00;"},  // the end time has passed
      {0.0f, kNaN, "0:00.00;"},
  };
  for (const auto& c : cases) {
    update.scoring.sessionTime = c.now;
    update.scoring.sessionEndTime = c.end;
    char buf[64];
    formatTimeRemaining(buf, sizeof buf, update.record());
    EXPECT_STREQ(buf, c.expected) << c.now << " " << c.end;
  }
}

// The field is laps left over total laps, each padded to three places: 50 - 12 gives " 38/50 ;".
// Four-digit numbers simply widen it. At 2001 laps it switches to the clock, where 3600 - 3000
// leaves 600 s, or 0:10.00.
TEST(RaceProgressTest, LapsFormUpTo2000LapsThenTimeLeft) {
  struct {
    int maxLaps;
    int leaderLaps;
    const char* expected;
  } cases[] = {
      {50, 12, " 38/50 ;"},   {5, 0, "  5/5  ;"},          {2000, 1, "1999/2000;"},
      {150, 150, "  0/150;"}, {2001, 7, "0:10.00;"},
  };
  for (const auto& c : cases) {
    testing_support::ScoringUpdate update;
    update.scoring.maxLaps = c.maxLaps;
    update.scoring.sessionTime = 3000.0f;
    update.scoring.sessionEndTime = 3600.0f;
    // The second-placed car is added first on purpose: code that took the first car for the leader
    // would count its 3 laps and show 47 left instead of 38.
    update.addCar("Ana Second", "Vortex GT", 2).lapsCompleted = 3;
    update.addCar("Lena Marsh", "Vortex GT", 1).lapsCompleted = static_cast<std::int16_t>(c.leaderLaps);
    EXPECT_EQ(raceProgress(update), c.expected) << c.maxLaps << " " << c.leaderLaps;
  }
}

// Neither update sets `maxLaps`, so the 50 is the helper's default. The 9 laps of the car in
// second place must not count, or 41 would be left; a field with no cars gives the same text.
TEST(RaceProgressTest, NoLeaderCountsZeroLaps) {
  testing_support::ScoringUpdate update;
  update.addCar("Ana Second", "Vortex GT", 2).lapsCompleted = 9;
  EXPECT_EQ(raceProgress(update), " 50/50 ;");
  testing_support::ScoringUpdate empty;
  EXPECT_EQ(raceProgress(empty), " 50/50 ;");
}

// Unlike lap times, these are rounded, with halves going up: 1.0625 s is 1062.5 ms and prints
// 1063. Unusable times print a plain 0 and no dashes.
TEST(MillisecondsTest, SinglePrecisionProductRounded) {
  const TimeCase cases[] = {
      {83.456f, "83456;"}, {0.0025f, "3;"} /* 2.49999994 held as 2.5f */, {1.0625f, "1063;"}, {0.0005f, "1;"},   {1.0f, "1000;"},     {0.0f, "0;"},
      {-5.0f, "0;"},       {400000.0f, "0;"}, {kNaN, "0;"},
  };
  for (const TimeCase& c : cases) EXPECT_EQ(milliseconds(c.t), c.expected) << c.t;
  // A product beyond the float range prints the largest float, never "inf".
  std::string huge = milliseconds(3.0e38f);
  EXPECT_EQ(huge.find("inf"), std::string::npos);
  EXPECT_EQ(huge.back(), ';');
}

// `name` serves only the failure message, since a function pointer would not tell which formatter
// failed.
struct PairCase {
  PairFormatter formatter;
  const char* name;
  float a, b;
  const char* expected;
};

// For the gap, a larger first time gives "+", and the size follows unsigned in its own field.
// Equal times give "-;0;" but an unusable time gives "+;0;", so the sign alone tells a tie from a
// missing time.
TEST(GapFormattersTest, SignsMagnitudesAndPlaceholders) {
  // The difference is a single signed field, and its sign survives rounding: 30.0 against 30.0003
  // prints "-0". The against pair prints the first time itself, not the difference, so 31.2
  // against 30.9 gives 31200. An unusable second time yields "00", an unusable first one "0", even
  // when both are missing.
  const PairCase cases[] = {
      {formatSignedGap, "gap", 83.5f, 82.25f, "+;1250;"},
      {formatSignedGap, "gap", 82.25f, 83.5f, "-;1250;"},
      {formatSignedGap, "gap", 30.0f, 30.0f, "-;0;"},
      {formatSignedGap, "gap", 30.0f, 400000.0f, "+;0;"},
      {formatSignedGap, "gap", 0.0f, 30.0f, "+;0;"},
      {formatSignedGap, "gap", 30.0f, -1.0f, "+;0;"},
      {formatSignedGap, "gap", kNaN, 30.0f, "+;0;"},
      {formatDifferenceMs, "difference", 82.25f, 83.5f, "-1250;"},
      {formatDifferenceMs, "difference", 83.5f, 82.25f, "1250;"},
      {formatDifferenceMs, "difference", 30.0f, 30.0003f, "-0;"},
      {formatDifferenceMs, "difference", 0.0f, 30.0f, "0;"},
      {formatDifferenceMs, "difference", 30.0f, 400000.0f, "0;"},
      {timeAgainst, "against", 31.2f, 30.9f, "+;31200;"},
      {timeAgainst, "against", 30.5f, 30.9f, "-;30500;"},
      {timeAgainst, "against", 30.9004f, 30.9f, "-;30900;"},  // 0.4 ms slower
      {timeAgainst, "against", 30.9f, 30.9f, "-;30900;"},
      {timeAgainst, "against", 30.9f, 0.0f, "+;00;"},
      {timeAgainst, "against", 30.9f, 400000.0f, "+;00;"},
      {timeAgainst, "against", 0.0f, 30.9f, "+;0;"},
      {timeAgainst, "against", 0.0f, 0.0f, "+;0;"},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(pair(c.formatter, c.a, c.b), c.expected) << c.name << " " << c.a << " " << c.b;
  }
}

TEST(GapFormattersTest, HugeValuesNeverPrintInfinity) {
  // The braced list compiles only while all three functions share the `PairFormatter` signature.
  // Each is run with the huge value on either side, and the two results are joined so that one
  // search covers both.
  for (PairFormatter f : {formatSignedGap, formatDifferenceMs, timeAgainst}) {
    std::string text = pair(f, 3.0e38f, 1.0f) + pair(f, 1.0f, 3.0e38f);
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
}

// The flag matters only for equal values: 1 gives "+", while 0 and 7 give "-". Otherwise a larger
// first value gives "-", the reverse of the sign used by `formatSignedGap`.
TEST(CompareSignTest, FlagPicksTheTieSide) {
  EXPECT_STREQ(compareSign(2.0f, 1.0f, 1), "-");
  EXPECT_STREQ(compareSign(1.0f, 2.0f, 1), "+");
  EXPECT_STREQ(compareSign(1.0f, 1.0f, 1), "+");
  EXPECT_STREQ(compareSign(1.0f, 2.0f, 0), "+");
  EXPECT_STREQ(compareSign(2.0f, 1.0f, 0), "-");
  EXPECT_STREQ(compareSign(1.0f, 1.0f, 0), "-");
  EXPECT_STREQ(compareSign(1.0f, 1.0f, 7), "-");
}

struct NameCase {
  const char* name;
  const char* expected;
};

// The name is split at its first space, so "Tomas Rey Vidal" keeps both later words. Shortened
// names are cut at 17 characters including the initial and the space, but a single word is cut at
// 16: "Konstantinopolous" loses its last letter.
TEST(NameTest, AbbreviatedNames) {
  const NameCase cases[] = {
      {"Lena Marsh", "L Marsh"},
      {"Tomas Rey Vidal", "T Rey Vidal"},
      {"Annabella Castellanos-Whitmore", "A Castellanos-Whi"},
      {"Maximiliane Van Den Oosterhout", "M Van Den Oosterh"},
      {"Marsh", "Marsh"},
      {"Konstantinopolous", "Konstantinopolou"},
      {"A B", "A B"},
      {"Otto Brandt", "O Brandt"},
      {"", ""},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(abbreviateName(c.name).c_str(), c.expected) << c.name;
  EXPECT_STREQ(abbreviateName(nullptr).c_str(), "");
}

// The code comes from the last name only if both words are long enough: "Hugo Lim" gives LIM, but
// the two-letter "Li" falls back to HUG. A two-letter first word also keeps the code at the start
// of the name, space included, as in "ED ". Shorter names are padded with a blank, and an empty or
// null name gives "N".
TEST(NameTest, DriverCodes) {
  const NameCase cases[] = {
      {"Lena Marsh", "MAR"}, {"Ed Fox", "ED "},      {"Hugo Li", "HUG"},  {"Hugo Lim", "LIM"},
      {"Bo", "BO "},         {"Kate", "KAT"},        {"da Silva", "DA "}, {"Otto Brandt", "BRA"},
      {"", "N"},             {"\xe9mile", "\xe9MI"},  // only a to z change case
  };
  for (const NameCase& c : cases) EXPECT_STREQ(driverCode(c.name).c_str(), c.expected) << c.name;
  EXPECT_STREQ(driverCode(nullptr).c_str(), "N");
}

TEST(NameTest, UnterminatedHostNamesAreReadOnlyToTheirArrayEnd) {
  char name[32];
  std::memset(name, 'Z', sizeof name);  // no terminator anywhere
  // Exactly 16 characters are copied, without a terminator, so the Z's follow directly. The short
  // form then fills its 17 characters with four of them.
  std::memcpy(name, "Lena Marshington", 16);
  EXPECT_STREQ(abbreviateName(name, sizeof name).c_str(), "L MarshingtonZZZZ");
  EXPECT_STREQ(driverCode(name, sizeof name).c_str(), "MAR");
  char shortName[3] = {'b', 'o', 'x'};
  // The length of 2 hides the third letter: "BOX" here would mean that the read went past the
  // given size.
  EXPECT_STREQ(driverCode(shortName, 2).c_str(), "BO ");
  EXPECT_STREQ(abbreviateName(shortName, 2).c_str(), "bo");
}

// Status 0 is a single space, while values outside 0 to 3 give an empty string; the two must stay
// distinct.
TEST(FinishStatusTest, EachStatusText) {
  EXPECT_STREQ(finishStatusText(0), " ");
  EXPECT_STREQ(finishStatusText(1), "FINISH");
  EXPECT_STREQ(finishStatusText(2), "DNF");
  EXPECT_STREQ(finishStatusText(3), "DQ");
  EXPECT_STREQ(finishStatusText(4), "");
  EXPECT_STREQ(finishStatusText(-1), "");
}

// printf would usually round an exact half to even and print 2.5 as "2"; here it must be "3".
// 182.45 lies just under the half in binary and goes down to 182.4. A negative value that rounds
// to zero keeps its sign, and NaN and infinity print as zero.
TEST(FixedTextTest, HalvesRoundAwayFromZeroAtEveryPrecision) {
  struct {
    double v;
    int places;
    const char* expected;
  } cases[] = {
      {2.5, 0, "3"},      {-2.5, 0, "-3"},    {0.5, 0, "1"},         {1.5, 0, "2"},
      {1062.5, 0, "1063"}, {-0.3, 0, "-0"},   {0.25, 1, "0.3"},      {-0.25, 1, "-0.3"},
      {0.35, 1, "0.3"},   // 0.35 is slightly below the half in binary
      {0.125, 2, "0.13"}, {2.0625, 3, "2.063"}, {182.45, 1, "182.4"}, {182.75, 1, "182.8"},
      {12.3456, 3, "12.346"}, {std::nan(""), 1, "0.0"}, {HUGE_VAL, 0, "0"},
  };
  for (const auto& c : cases) EXPECT_STREQ(fixedText(c.v, c.places).c_str(), c.expected) << c.v;
  // Written out in full, 1e300 has 301 digits, so the text has to be limited.
  EXPECT_LT(std::strlen(fixedText(1e300).c_str()), 60u);
}

// Converting a double outside the int range, or NaN, is undefined behaviour in C++, so these
// results depend on checks made before the cast.
TEST(TruncToIntTest, TowardZeroAndSaturating) {
  EXPECT_EQ(truncToInt(2.9), 2);
  EXPECT_EQ(truncToInt(-2.9), -2);
  EXPECT_EQ(truncToInt(1e20), 2147483647);
  // The minimum is written as a subtraction because 2147483648 does not fit in an int, so negating
  // that literal would give a wider type.
  EXPECT_EQ(truncToInt(-1e20), -2147483647 - 1);
  EXPECT_EQ(truncToInt(std::nan("")), 0);
}

}  // namespace
