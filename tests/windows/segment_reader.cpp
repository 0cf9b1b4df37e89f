// Reads the three segments from a process of its own, as the display program
// does, and checks each against an expectation given on the command line:
//   score=B;     the segment's text starts with "B;"
//   debug=header the text opens with a header line
//   score=race   the text is a race page
//   telemetry=N;... starts with "N;", the tail of an older, longer record after it
//   telemetry=absent    no segment of that name exists
// Prints one line per segment and exits 0 when every expectation holds.
// With "field-stress MS CARS" it copies the field feed as fast as it can for
// MS milliseconds while another process writes it, and checks every snapshot
// the page parser's read loop accepts (tests/helpers/torn_field.h).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "helpers/torn_field.h"
#include "page_parser/field_feed.h"
#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace {

int gFailures = 0;

void fail(const std::string& segment, const std::string& why) {
  std::printf("FAIL %s: %s\n", segment.c_str(), why.c_str());
  ++gFailures;
}

// The segment of a channel label ("score", "telemetry", "debug").
const velmora::wire::Segment* segmentOfLabel(const std::string& label) {
  for (const velmora::wire::Segment& segment : velmora::wire::kSegments)
    if (label == segment.label) return &segment;
  return nullptr;
}

// The segment's text up to its first zero byte; false when it cannot be read.
bool readSegment(const velmora::wire::Segment& segment, std::string* text, platform::SegmentRefusal* refusal) {
  platform::SegmentReader reader;
  *refusal = reader.open(velmora::wire::systemName(segment.name), segment.size);
  if (*refusal != platform::SegmentRefusal::kNone) return false;
  std::vector<char> bytes(segment.size);
  if (!reader.read(reinterpret_cast<unsigned char*>(bytes.data()))) {
    *refusal = platform::SegmentRefusal::kWrongSize;
    return false;
  }
  std::size_t length = 0;
  while (length < bytes.size() && bytes[length] != '\0') ++length;
  text->assign(bytes.data(), length);
  return true;
}

// The text on one line, line ends shown as \n, cut after 100 characters.
std::string printable(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < 100; ++i) {
    if (text[i] == '\n') shown += "\\n";
    else if (text[i] == '\r') shown += "\\r";
    else shown += text[i];
  }
  if (text.size() > 100) shown += "...";
  return shown;
}

bool isHeaderLine(const std::string& text) {
  // style; style mod; record holder; record file; load count; record lap;
  // record file's best; drivers kept.
  static const std::regex header(R"(^;[^;]*;[^;]*;[^;]*;[^;]*;-?\d+;-?\d+\.\d{3};-?\d+\.\d{3},MANT=[01])");
  return std::regex_search(text, header);
}

void checkRacePage(const std::string& segment, const std::string& text) {
  if (text.compare(0, 2, "R;") != 0) fail(segment, "a race page opens with \"R;\"");
  for (const char* record : {"|FLAP;", "|PIT;", "|TLAP;"}) {
    if (text.find(record) == std::string::npos) fail(segment, std::string("race page lacks ") + record);
  }
}

void check(const std::string& segment, const std::string& expectation) {
  const velmora::wire::Segment* known = segmentOfLabel(segment);
  if (!known) {
    fail(segment, "unknown segment");
    return;
  }
  std::string text;
  platform::SegmentRefusal refusal = platform::SegmentRefusal::kNone;
  bool exists = readSegment(*known, &text, &refusal);
  if (expectation == "absent") {
    if (exists) fail(segment, "still exists, holding \"" + text.substr(0, 40) + "\"");
    else if (refusal != platform::SegmentRefusal::kAbsent) fail(segment, std::string("is there, but it ") + platform::describeRefusal(refusal));
    else std::printf("%-9s (none)\n", segment.c_str());
    return;
  }
  if (!exists) {
    fail(segment, std::string("cannot be read: it ") + platform::describeRefusal(refusal));
    return;
  }
  std::printf("%-9s %s\n", segment.c_str(), printable(text).c_str());
  if (expectation == "header") {
    if (!isHeaderLine(text)) fail(segment, "does not open with a header line");
  } else if (expectation == "race") {
    checkRacePage(segment, text);
  } else if (expectation.size() > 3 && expectation.compare(expectation.size() - 3, 3, "...") == 0) {
    // A short record written over a longer one: the rest of the segment is not cleared.
    std::string head = expectation.substr(0, expectation.size() - 3);
    if (text.compare(0, head.size(), head) != 0) fail(segment, "does not start with \"" + head + "\"");
    else if (text.size() <= head.size()) fail(segment, "the older record's tail is gone after \"" + head + "\"");
  } else if (text.compare(0, expectation.size(), expectation) != 0) {
    fail(segment, "does not start with \"" + expectation + "\"");
  }
}

}  // namespace

int fieldStress(int milliseconds, int cars) {
  using Clock = std::chrono::steady_clock;
  const std::string name = velmora::wire::systemName(velmora::wire::kFieldFeedSegment.name);
  const std::uint32_t size = velmora::wire::kFieldFeedSegment.size;
  platform::SegmentReader reader;
  platform::SegmentRefusal refusal = platform::SegmentRefusal::kAbsent;
  for (int i = 0; i < 100 && refusal != platform::SegmentRefusal::kNone; ++i) {
    refusal = reader.open(name, size);
    if (refusal != platform::SegmentRefusal::kNone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (refusal != platform::SegmentRefusal::kNone) {
    std::printf("FAIL field: the feed's segment %s\n", platform::describeRefusal(refusal));
    return 1;
  }
  std::vector<unsigned char> copy(size), scratch(size);
  unsigned long long accepted = 0, busy = 0, distinct = 0;
  std::uint32_t last = 0;
  std::string fault;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (fault.empty() && Clock::now() < until) {
    page_parser::FeedCopy result = page_parser::readFieldFeed(
        [&reader](unsigned char* out) { return reader.read(out); }, size, copy.data(), scratch.data(), 1);
    if (result == page_parser::FeedCopy::kUnreadable) {
      fault = "the segment could not be read";
      break;
    }
    if (result != page_parser::FeedCopy::kWhole) {
      ++busy;
      continue;
    }
    page_parser::FieldFeed feed;
    if (page_parser::decodeFieldFeed(std::string_view(reinterpret_cast<const char*>(copy.data()), size), feed) !=
        page_parser::FeedDecode::kOk) {
      fault = "an accepted copy does not decode";
      break;
    }
    ++accepted;
    if (feed.updateCount != last) ++distinct;
    last = feed.updateCount;
    fault = torn_field::snapshotFault(feed, cars);
  }
  std::printf("field feed from another process: %llu copies accepted (%llu distinct updates), %llu met a write\n",
              accepted, distinct, busy);
  if (!fault.empty()) std::printf("FAIL field: a snapshot accepted after %llu is not whole: %s\n", accepted, fault.c_str());
  if (distinct < 100) std::printf("FAIL field: too few updates seen to tell (%llu)\n", distinct);
  return fault.empty() && distinct >= 100 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "field-stress") == 0) return fieldStress(std::atoi(argv[2]), std::atoi(argv[3]));
  for (int i = 1; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (!equals) {
      fail(argv[i], "expected segment=expectation");
      continue;
    }
    check(std::string(argv[i], static_cast<std::size_t>(equals - argv[i])), equals + 1);
  }
  return gFailures == 0 ? 0 : 1;
}
