// The bounded text helpers every fixed buffer goes through: nothing written
// past the capacity, always terminated, host members read only to their end.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/text.h"

namespace {

// A buffer with guard bytes on both sides of `capacity` usable bytes.
struct Guarded {
  // A stray write is noticed only if it lands within this many bytes before or after the usable
  // part.
  static constexpr std::size_t kGuard = 16;
  // The usable bytes start as '#' as well, with no terminator among them, so a test that needs an
  // empty text has to store a zero in data()[0] first.
  explicit Guarded(std::size_t capacity) : capacity(capacity), bytes(capacity + 2 * kGuard, '#') {}
  // Points past the front guard; with a capacity of zero this is already the first byte of the
  // rear guard.
  char* data() { return &bytes[kGuard]; }
  // With a capacity of 6 this looks at bytes 0 to 15 and 22 to 37. Writing a '#' into a guard
  // would go unseen, so the test texts avoid that character.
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
  // The capacity includes the terminator: "short" needs 6, loses its last letter at 5, and at 1
  // only the terminator is left. A null source counts as an empty text.
  const Case cases[] = {
      {8, "short", "short"}, {6, "short", "short"}, {5, "short", "shor"},
      {1, "short", ""},      {8, "", ""},           {8, nullptr, ""},
  };
  for (const Case& c : cases) {
    Guarded buffer(c.capacity);
    velmora::text::copy(buffer.data(), c.capacity, c.source);
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }
  Guarded none(0);
  velmora::text::copy(none.data(), 0, "anything");
  EXPECT_TRUE(none.guardsIntact()) << "a zero capacity writes nothing, not even a terminator";
}

TEST(TextCopyTest, CopyMemberReadsAHostArrayOnlyToItsEnd) {
  // A host member filled to the brim, with no terminator inside its array.
  struct {
    char name[8];
    char next[8];
  } record;
  // memcpy, because the eight letters fill the array and leave no place for a terminator.
  std::memcpy(record.name, "ABCDEFGH", 8);
  // Seven letters and the literal's own zero: a read that ran on past name would pick up X's, show
  // in the comparison, and still stop inside the record.
  std::memcpy(record.next, "XXXXXXX", 8);
  EXPECT_EQ(velmora::text::boundedLength(record.name, sizeof record.name), 8u);

  struct Case {
    std::size_t capacity;
    const char* expected;
  };
  // Nine is the smallest capacity that holds all eight letters; at 8 the H gives way to the
  // terminator.
  for (const Case& c : {Case{32, "ABCDEFGH"}, Case{9, "ABCDEFGH"}, Case{8, "ABCDEFG"}, Case{2, "A"}}) {
    Guarded buffer(c.capacity);
    velmora::text::copyMember(buffer.data(), c.capacity, record.name, sizeof record.name);
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }

  char terminated[8] = "Bob";
  // Leftover bytes behind the zero at index 3, which must be neither counted nor copied.
  std::memcpy(terminated + 4, "Hid", 3);
  EXPECT_EQ(velmora::text::boundedLength(terminated, sizeof terminated), 3u);
  char out[16];
  velmora::text::copyMember(out, sizeof out, terminated, sizeof terminated);
  EXPECT_STREQ(out, "Bob");
}

TEST(TextFormatTest, ReportsTheCharactersStoredNotThoseWanted) {
  struct Case {
    std::size_t capacity;
    std::size_t stored;
    const char* expected;
  };
  // The full text has 11 characters. At capacity 11 only 10 are stored and 10 is returned, where
  // snprintf would return 11; a caller can therefore add the result to its position without
  // stepping past the end.
  const Case cases[] = {{32, 11, ";1234;x;7.5"}, {12, 11, ";1234;x;7.5"}, {11, 10, ";1234;x;7."}, {4, 3, ";12"}, {1, 0, ""}};
  for (const Case& c : cases) {
    Guarded buffer(c.capacity);
    EXPECT_EQ(velmora::text::format(buffer.data(), c.capacity, ";%d;%s;%.1f", 1234, "x", 7.5), c.stored) << c.capacity;
    EXPECT_STREQ(buffer.data(), c.expected) << c.capacity;
    EXPECT_TRUE(buffer.guardsIntact()) << c.capacity;
  }
}

TEST(TextAppenderTest, APieceThatDoesNotFitWholeIsLeftOutAndTheBufferIsFull) {
  Guarded buffer(10);  // nine characters and the terminator
  // An Appender carries on from the text it finds in the buffer, so without this zero the '#'
  // filling would be taken for text.
  buffer.data()[0] = '\0';
  velmora::text::Appender page(buffer.data(), buffer.capacity);
  EXPECT_TRUE(page.append("|P;"));
  EXPECT_TRUE(page.appendf("%d;", 12));
  EXPECT_EQ(page.length(), 6u);
  // Six of the nine characters are used, and this piece has four.
  EXPECT_FALSE(page.append("NS;x"));  // would need ten characters
  EXPECT_TRUE(page.full());
  // One character would still fit in the three left over, but the refusal above has marked the
  // buffer full for good.
  EXPECT_FALSE(page.append(";")) << "nothing is added once full, so no half record follows";
  EXPECT_STREQ(page.c_str(), "|P;12;");
  EXPECT_TRUE(buffer.guardsIntact());

  Guarded formatted(10);
  formatted.data()[0] = '\0';
  velmora::text::Appender other(formatted.data(), formatted.capacity);
  EXPECT_TRUE(other.append("abcdef"));
  EXPECT_FALSE(other.appendf("%s", "ghij"));
  EXPECT_STREQ(other.c_str(), "abcdef") << "a cut formatted piece is taken back";
  EXPECT_TRUE(formatted.guardsIntact());
}

TEST(TextAppenderTest, FillsToExactlyItsCapacityLessOne) {
  Guarded buffer(6);
  buffer.data()[0] = '\0';
  velmora::text::Appender page(buffer.data(), buffer.capacity);
  EXPECT_TRUE(page.append("abc"));
  EXPECT_TRUE(page.appendf("%s", "de"));
  EXPECT_EQ(page.length(), 5u);
  // An empty piece succeeds even with no room left, and full() stays false: it reports that a
  // piece was refused, not that the last byte is used.
  EXPECT_TRUE(page.append(""));
  EXPECT_FALSE(page.full());
  EXPECT_FALSE(page.append("f"));
  EXPECT_TRUE(page.full());
  EXPECT_STREQ(page.c_str(), "abcde");
  EXPECT_TRUE(buffer.guardsIntact());
}

TEST(TextAppenderTest, ContinuesAnExistingTextAndRewindsToARecordBoundary) {
  char buffer[32] = ";header;";
  velmora::text::Appender line(buffer, sizeof buffer);
  EXPECT_EQ(line.length(), 8u);
  std::size_t mark = line.length();
  EXPECT_TRUE(line.append("|R;1;"));
  // Going back also ends the text at the mark again, so the buffer reads as it did before the
  // record.
  line.rewind(mark);
  EXPECT_STREQ(buffer, ";header;");
  line.rewind(30);  // beyond the text: nothing changes
  EXPECT_STREQ(buffer, ";header;");
  // A null piece counts as an empty one: it succeeds and adds nothing.
  EXPECT_TRUE(line.append(nullptr));
  EXPECT_STREQ(buffer, ";header;");
}

TEST(TextAppenderTest, AnUnterminatedStartingBufferIsCutToItsCapacity) {
  Guarded buffer(8);
  std::memset(buffer.data(), 'z', buffer.capacity);  // no terminator anywhere inside
  velmora::text::Appender page(buffer.data(), buffer.capacity);
  // The eighth byte is given up for a terminator, which leaves seven characters and no room for
  // another.
  EXPECT_EQ(page.length(), 7u);
  EXPECT_STREQ(page.c_str(), "zzzzzzz");
  EXPECT_FALSE(page.append("a"));
  EXPECT_TRUE(buffer.guardsIntact());
}

// Whole numbers written without printf, against printf's own forms.
TEST(TextIntegerTest, WritesEveryFormThePagesUseAsPrintfDoes) {
  // Pairs a printf format with the width and padding that must give the same text; a negative
  // width pads on the right, like printf's minus flag.
  struct Form {
    const char* printf;
    int width;
    bool zeroPad;
  };
  // The sign counts towards the width and comes before the zeros, so -7 with "%03lld" is "-07". A
  // number wider than its field is not cut: 1000 with "%2lld" stays "1000".
  const Form forms[] = {{"%lld", 0, false}, {"%2lld", 2, false}, {"%3lld", 3, false}, {"%02lld", 2, true},
                        {"%03lld", 3, true}, {"%-3lld", -3, false}, {"%5lld", 5, false}};
  // LLONG_MIN is here because its magnitude does not fit in a long long, so simply negating it
  // would overflow.
  const long long values[] = {0, 1, -1, 7, -7, 42, -42, 999, -999, 1000, 123456789, -2147483648LL,
                              2147483647LL, LLONG_MAX, LLONG_MIN};
  for (const Form& form : forms) {
    for (long long v : values) {
      char expected[64];
      std::snprintf(expected, sizeof expected, form.printf, v);
      char buffer[64];
      buffer[0] = '\0';
      velmora::text::Appender out(buffer, sizeof buffer);
      ASSERT_TRUE(out.appendInt(v, form.width, form.zeroPad));
      EXPECT_STREQ(buffer, expected) << form.printf << " " << v;
      EXPECT_EQ(out.length(), std::strlen(expected));
    }
  }
}

TEST(TextIntegerTest, ANumberThatDoesNotFitIsLeftOutAndNothingIsWrittenPastTheEnd) {
  for (std::size_t capacity = 1; capacity <= 8; ++capacity) {
    for (int width : {0, 2, -3, 5}) {
      Guarded buffer(capacity);
      buffer.data()[0] = '\0';
      velmora::text::Appender out(buffer.data(), capacity);
      // Zero padding is asked for only at width 2, which "-1234" already exceeds, so the plain
      // "%*d" below is still the right reference.
      bool fits = out.appendInt(-1234, width, width == 2);
      char expected[32];
      std::snprintf(expected, sizeof expected, "%*d", width, -1234);
      // "-1234" is five characters at each of these widths, so it fits from capacity 6 upwards.
      EXPECT_EQ(fits, std::strlen(expected) < capacity) << capacity << " " << width;
      EXPECT_STREQ(buffer.data(), fits ? expected : "") << capacity << " " << width;
      EXPECT_EQ(out.full(), !fits);
      EXPECT_TRUE(buffer.guardsIntact()) << capacity << " " << width;
    }
  }
  char tight[8];
  // The limit is the second pointer, three characters in, not the array's size; five digits do not
  // fit before it.
  char* end = velmora::text::writeInt(tight, tight + 3, 12345);
  EXPECT_EQ(end, nullptr) << "no room: nothing written, no end";
}

TEST(TextAppenderTest, ACommittedPieceGoesOnWholeOrNotAtAll) {
  char buffer[12];
  buffer[0] = '\0';
  velmora::text::Appender out(buffer, sizeof buffer);
  // The results of the single appends are ignored here, since commit judges the piece as a whole.
  out.append("ab;");
  std::size_t mark = out.length();
  out.appendInt(12);
  out.appendChar(';');
  EXPECT_TRUE(out.commit(mark));
  EXPECT_STREQ(buffer, "ab;12;");
  mark = out.length();
  out.append("xyz");
  // Nine of the eleven usable characters are taken by now, and this number needs six.
  out.appendInt(123456);  // the piece runs past the end
  out.appendChar(';');
  EXPECT_FALSE(out.commit(mark));
  EXPECT_STREQ(buffer, "ab;12;") << "the part that fitted is taken back";
  EXPECT_TRUE(out.full());
  EXPECT_FALSE(out.append("z")) << "a full buffer takes nothing more, as a failed formatted append leaves it";
}

TEST(TextAppenderTest, CharactersAndKnownLengthsStopAtTheCapacity) {
  Guarded buffer(4);
  buffer.data()[0] = '\0';
  velmora::text::Appender out(buffer.data(), 4);
  EXPECT_TRUE(out.appendChar('a'));
  EXPECT_TRUE(out.append("bc", 2));
  EXPECT_FALSE(out.appendChar('d'));
  EXPECT_STREQ(buffer.data(), "abc");
  EXPECT_TRUE(buffer.guardsIntact());
  const std::string longPiece(100, 'x');
  Guarded wide(64);
  wide.data()[0] = '\0';
  velmora::text::Appender big(wide.data(), 64);
  EXPECT_FALSE(big.append(longPiece.data(), 64)) << "one more than fits with the terminator";
  // A new Appender is needed because big stays full after its refusal; the buffer's text is still
  // empty, so this one starts at length zero.
  velmora::text::Appender fresh(wide.data(), 64);
  EXPECT_TRUE(fresh.append(longPiece.data(), 63));
  EXPECT_EQ(std::strlen(wide.data()), 63u);
  EXPECT_TRUE(wide.guardsIntact());
}

TEST(TextRowWriterTest, NeverWritesPastItsBuffer) {
  Guarded buffer(6);
  velmora::text::RowWriter row(buffer.data(), 6);
  // Unlike an Appender, the row writer cuts a piece that is too long: "12;" leaves three bytes,
  // which take "abc", and the 99 after it is dropped.
  row.putInt(12);
  row.putChar(';');
  row.put("abcdef");
  row.putInt(99);
  // The text is built from pointer and size because the row fills all six bytes and has no
  // terminator to stop at.
  EXPECT_EQ(std::string(row.data(), row.size()), "12;abc");
  EXPECT_TRUE(buffer.guardsIntact());
}

TEST(TextCopyTest, CopyNameMatchesCopyMember) {
  // A host name of 32 bytes into arrays smaller, equal and larger, with and
  // without its terminator.
  const std::string names[] = {"", "Mara Quinn", std::string(31, 'n'), std::string(32, 'n')};
  for (const std::string& name : names) {
    char host[32];
    // The filler is not zero, so a copy that ran past the name's end would show up as z's.
    std::memset(host, 'z', sizeof host);
    std::memcpy(host, name.data(), name.size());
    // The 32-character name gets no terminator, which is the case of a host array filled to the
    // brim.
    if (name.size() < sizeof host) host[name.size()] = '\0';
    // Measured once against the host array's size and then shared by the three copyName calls,
    // while copyMember is given the array size itself.
    const std::size_t length = velmora::text::boundedLength(host, sizeof host);
    // For the 32-character name these hold 15, 31 and all 32 characters, each with a terminator.
    char small[16], same[32], large[36];
    char smallRef[16], sameRef[32], largeRef[36];
    velmora::text::copyName(small, host, length);
    velmora::text::copyName(same, host, length);
    velmora::text::copyName(large, host, length);
    velmora::text::copyMember(smallRef, sizeof smallRef, host, sizeof host);
    velmora::text::copyMember(sameRef, sizeof sameRef, host, sizeof host);
    velmora::text::copyMember(largeRef, sizeof largeRef, host, sizeof host);
    EXPECT_STREQ(small, smallRef) << name;
    EXPECT_STREQ(same, sameRef) << name;
    EXPECT_STREQ(large, largeRef) << name;
  }
}

}  // namespace
