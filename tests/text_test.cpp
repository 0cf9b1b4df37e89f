// The bounded text helpers every fixed buffer goes through: nothing written
// past the capacity, always terminated, host members read only to their end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/text.h"

namespace {

// A buffer with guard bytes on both sides of `capacity` usable bytes.
struct Guarded {
  static constexpr std::size_t kGuard = 16;
  explicit Guarded(std::size_t capacity) : capacity(capacity), bytes(capacity + 2 * kGuard, '#') {}
  char* data() { return &bytes[kGuard]; }
  bool guardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != '#' || bytes[kGuard + capacity + i] != '#') return false;
    }
    return true;
  }
  std::size_t capacity;
  std::string bytes;
};

TEST(TextCopyTest, CopiesWhatFitsAndAlwaysTerminates) {
  struct Case {
    std::size_t capacity;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {8, "short", "short"}, {6, "short", "short"}, {5, "short", "shor"},
      {1, "short", ""},      {8, "", ""},           {8, nullptr, ""},
  };
  for (const Case& c : cases) {
    Guarded buffer(c.capacity);
    text::copy(buffer.data(), c.capacity, c.source);
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }
  Guarded none(0);
  text::copy(none.data(), 0, "anything");
  EXPECT_TRUE(none.guardsIntact()) << "a zero capacity writes nothing, not even a terminator";
}

TEST(TextCopyTest, CopyMemberReadsAHostArrayOnlyToItsEnd) {
  // A host member filled to the brim, with no terminator inside its array.
  struct {
    char name[8];
    char next[8];
  } record;
  std::memcpy(record.name, "ABCDEFGH", 8);
  std::memcpy(record.next, "XXXXXXX", 8);
  EXPECT_EQ(text::boundedLength(record.name, sizeof record.name), 8u);

  struct Case {
    std::size_t capacity;
    const char* expected;
  };
  for (const Case& c : {Case{32, "ABCDEFGH"}, Case{9, "ABCDEFGH"}, Case{8, "ABCDEFG"}, Case{2, "A"}}) {
    Guarded buffer(c.capacity);
    text::copyMember(buffer.data(), c.capacity, record.name, sizeof record.name);
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }

  char terminated[8] = "Bob";
  std::memcpy(terminated + 4, "Hid", 3);
  EXPECT_EQ(text::boundedLength(terminated, sizeof terminated), 3u);
  char out[16];
  text::copyMember(out, sizeof out, terminated, sizeof terminated);
  EXPECT_STREQ(out, "Bob");
}

TEST(TextFormatTest, ReportsTheCharactersStoredNotThoseWanted) {
  struct Case {
    std::size_t capacity;
    std::size_t stored;
    const char* expected;
  };
  const Case cases[] = {{32, 11, ";1234;x;7.5"}, {12, 11, ";1234;x;7.5"}, {11, 10, ";1234;x;7."}, {4, 3, ";12"}, {1, 0, ""}};
  for (const Case& c : cases) {
    Guarded buffer(c.capacity);
    EXPECT_EQ(text::format(buffer.data(), c.capacity, ";%d;%s;%.1f", 1234, "x", 7.5), c.stored) << c.capacity;
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }
}

TEST(TextAppenderTest, APieceThatDoesNotFitWholeIsLeftOutAndTheBufferIsFull) {
  Guarded buffer(10);  // nine characters and the terminator
  buffer.data()[0] = '\0';
  text::Appender page(buffer.data(), buffer.capacity);
  EXPECT_TRUE(page.append("|P;"));
  EXPECT_TRUE(page.appendf("%d;", 12));
  EXPECT_EQ(page.length(), 6u);
  EXPECT_FALSE(page.append("NS;x"));  // would need ten characters
  EXPECT_TRUE(page.full());
  EXPECT_FALSE(page.append(";")) << "nothing is added once full, so no half record follows";
  EXPECT_STREQ(page.c_str(), "|P;12;");
  EXPECT_TRUE(buffer.guardsIntact());

  Guarded formatted(10);
  formatted.data()[0] = '\0';
  text::Appender other(formatted.data(), formatted.capacity);
  EXPECT_TRUE(other.append("abcdef"));
  EXPECT_FALSE(other.appendf("%s", "ghij"));
  EXPECT_STREQ(other.c_str(), "abcdef") << "a cut formatted piece is taken back";
  EXPECT_TRUE(formatted.guardsIntact());
}

TEST(TextAppenderTest, FillsToExactlyItsCapacityLessOne) {
  Guarded buffer(6);
  buffer.data()[0] = '\0';
  text::Appender page(buffer.data(), buffer.capacity);
  EXPECT_TRUE(page.append("abc"));
  EXPECT_TRUE(page.appendf("%s", "de"));
  EXPECT_EQ(page.length(), 5u);
  EXPECT_TRUE(page.append(""));
  EXPECT_FALSE(page.full());
  EXPECT_FALSE(page.append("f"));
  EXPECT_TRUE(page.full());
  EXPECT_STREQ(page.c_str(), "abcde");
  EXPECT_TRUE(buffer.guardsIntact());
}

TEST(TextAppenderTest, ContinuesAnExistingTextAndRewindsToARecordBoundary) {
  char buffer[32] = ";header;";
  text::Appender line(buffer, sizeof buffer);
  EXPECT_EQ(line.length(), 8u);
  std::size_t mark = line.length();
  EXPECT_TRUE(line.append("|R;1;"));
  line.rewind(mark);
  EXPECT_STREQ(buffer, ";header;");
  line.rewind(30);  // beyond the text: nothing changes
  EXPECT_STREQ(buffer, ";header;");
  EXPECT_TRUE(line.append(nullptr));
  EXPECT_STREQ(buffer, ";header;");
}

TEST(TextAppenderTest, AnUnterminatedStartingBufferIsCutToItsCapacity) {
  Guarded buffer(8);
  std::memset(buffer.data(), 'z', buffer.capacity);  // no terminator anywhere inside
  text::Appender page(buffer.data(), buffer.capacity);
  EXPECT_EQ(page.length(), 7u);
  EXPECT_STREQ(page.c_str(), "zzzzzzz");
  EXPECT_FALSE(page.append("a"));
  EXPECT_TRUE(buffer.guardsIntact());
}

}  // namespace
