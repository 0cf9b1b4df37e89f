// The fast number texts of the pages against an independent rounding of the
// exact decimal value, and against printf wherever the value is no exact
// half (the one place where the display's rounding and printf's differ).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/formatters.h"
#include "text/text.h"

using velmora::appendWholeNumber;
using velmora::fixedText;
using velmora::formatDifferenceMs;
using velmora::formatMilliseconds;
using velmora::printfFixedText;
using velmora::writeWholeNumber;

namespace {

// The exact decimal expansion of |v| (glibc prints doubles exactly; the
// values swept here need fewer than 80 decimals).
std::string exactDigits(double v) {
  char text[256];
  std::snprintf(text, sizeof text, "%.80f", std::fabs(v));
  return text;
}

// |v| rounded to `places` decimals, halves away from zero, done on the
// decimal digits; the sign as printf writes it (also for a result of zero).
std::string roundedText(double v, int places) {
  std::string digits = exactDigits(v);
  std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1, static_cast<std::size_t>(places));
  bool up = digits[point + 1 + static_cast<std::size_t>(places)] >= '5';
  std::string kept = whole + fraction;
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  std::string out = std::signbit(v) ? "-" : "";
  out += kept.substr(0, kept.size() - static_cast<std::size_t>(places));
  if (places > 0) out += "." + kept.substr(kept.size() - static_cast<std::size_t>(places));
  return out;
}

// An exact half at `places` decimals: the digits after them are 5 then zeros.
bool isExactHalf(double v, int places) {
  std::string digits = exactDigits(v);
  std::size_t next = digits.find('.') + 1 + static_cast<std::size_t>(places);
  return digits[next] == '5' && digits.find_first_not_of('0', next + 1) == std::string::npos;
}

std::string printfText(double v, int places) {
  char text[128];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

void expectLikeTheDisplay(double v, int places) {
  const std::string fast = fixedText(v, places).c_str();
  ASSERT_EQ(fast, roundedText(v, places)) << "value " << exactDigits(v) << " places " << places;
  if (!isExactHalf(v, places)) {
    ASSERT_EQ(fast, printfText(v, places)) << "value " << v << " places " << places;
  }
}

TEST(FixedText, SweepOfValuesAgainstTheExactRounding) {
  // Thousandths, eighths and sixteenths (exact halves at 0 to 3 places), and
  // the same values as the floats the host sends; both signs.
  for (int places = 0; places <= 3; ++places) {
    for (int k = -12000; k <= 12000; ++k) {
      const double values[] = {k / 1000.0, k / 8.0, k / 16.0, k / 2.0,
                               static_cast<double>(static_cast<float>(k / 1000.0)),
                               static_cast<double>(static_cast<float>(k * 0.37f)), k * 1000.0 + 0.5};
      for (double v : values) expectLikeTheDisplay(v, places);
    }
  }
}

TEST(FixedText, ZerosHalvesAndLimits) {
  struct Case {
    double v;
    int places;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, 0, "0"},        {-0.0, 0, "-0"},      {-0.0, 1, "-0.0"},   {-0.4, 0, "-0"},
      {0.5, 0, "1"},        {-0.5, 0, "-1"},      {1.5, 0, "2"},       {2.5, 0, "3"},
      {0.125, 2, "0.13"},   {-0.125, 2, "-0.13"}, {31.25, 1, "31.3"},  {0.0625, 3, "0.063"},
      {-0.0004, 3, "-0.000"}, {9.5, 0, "10"},     {99.95, 1, "100.0"}, {301.25, 1, "301.3"},
      {NAN, 0, "0"},        {INFINITY, 1, "0.0"}, {-INFINITY, 0, "0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(fixedText(c.v, c.places).c_str(), c.expected) << c.v << " " << c.places;
}

// The header's times are printf's own "%.3f": exact halves go to the even
// digit there, and what is not a number reads as printf writes it.
TEST(PrintfFixedText, IsPrintfToTheLastCharacter) {
  for (int places = 0; places <= 4; ++places) {
    for (int k = -20000; k <= 20000; k += 7) {
      const double values[] = {k / 1000.0, k / 16.0, k / 2.0, static_cast<double>(static_cast<float>(k * 0.37f)),
                               k * 1e6 + 0.5, static_cast<double>(static_cast<float>(k * 12345.678f))};
      for (double v : values) {
        ASSERT_EQ(std::string(printfFixedText(v, places).c_str()), printfText(v, places)) << v << " " << places;
      }
    }
  }
  const double specials[] = {0.0625, -0.0625, 0.0, -0.0, 400000.0, 3.4e38, -3.4e38, NAN, -NAN, INFINITY, -INFINITY};
  for (double v : specials) EXPECT_EQ(std::string(printfFixedText(v, 3).c_str()), printfText(v, 3)) << v;
}

// The whole numbers appended straight onto a page are fixedText's.
TEST(WholeNumbers, AppendedAsFixedTextWritesThem) {
  const double values[] = {0.0, -0.0, -0.4, 0.5, -0.5, 2.5, 1e17, -1e17, 9.99e17, 1e18, -1e18, 5e30,
                           1e60, -1e60, NAN, INFINITY, -INFINITY, 83456.5, -1500.49999};
  for (double v : values) {
    char page[128];
    page[0] = '\0';
    velmora::text::Appender out(page, sizeof page);
    appendWholeNumber(out, v);
    EXPECT_STREQ(page, fixedText(v).c_str()) << v;
    char row[128];
    velmora::text::RowWriter writer(row, sizeof row);
    writeWholeNumber(writer, v);
    EXPECT_EQ(std::string(writer.data(), writer.size()), fixedText(v).c_str()) << v;
  }
  // A number that does not fit is left out whole.
  char page[6];
  page[0] = '\0';
  velmora::text::Appender out(page, sizeof page);
  out.append("ab");
  appendWholeNumber(out, 12345.0);
  EXPECT_STREQ(page, "ab");
  EXPECT_TRUE(out.full());
}

// The millisecond fields are cut at the buffer exactly as a printf into it
// would cut them.
TEST(MillisecondFields, CutAtTheBufferLikePrintf) {
  const float pairs[][2] = {{83.456f, 82.001f}, {82.0f, 83.5f}, {0.0005f, 0.0f}, {1e9f, 2.0f}, {95.0f, 95.0f}};
  for (const auto& pair : pairs) {
    char full[128];
    formatDifferenceMs(full, sizeof full, pair[0], pair[1]);
    char ms[128];
    formatMilliseconds(ms, sizeof ms, pair[0]);
    ASSERT_EQ(full[std::strlen(full) - 1], ';');
    for (std::size_t cap = 1; cap <= std::strlen(full) + 2; ++cap) {
      char cut[128];
      std::memset(cut, '#', sizeof cut);
      formatDifferenceMs(cut, cap, pair[0], pair[1]);
      EXPECT_EQ(std::string(cut), std::string(full).substr(0, cap - 1)) << pair[0] << " cap " << cap;
      EXPECT_EQ(cut[cap], '#') << "written past the buffer, cap " << cap;
      std::memset(cut, '#', sizeof cut);
      formatMilliseconds(cut, cap, pair[0]);
      EXPECT_EQ(std::string(cut), std::string(ms).substr(0, cap - 1)) << pair[0] << " cap " << cap;
    }
  }
  char text[32];
  formatDifferenceMs(text, sizeof text, 83.5f, 82.0f);
  EXPECT_STREQ(text, "1500;");
  formatDifferenceMs(text, sizeof text, 82.0f, 83.5f);
  EXPECT_STREQ(text, "-1500;");
  formatMilliseconds(text, sizeof text, 0.0f);
  EXPECT_STREQ(text, "0;");
}

}  // namespace
