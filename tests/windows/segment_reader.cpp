// Reads the three segments from a process of its own, as the display program
// does, and checks each against an expectation given on the command line:
//   score=B;     the segment's text starts with "B;"
//   debug=header the text opens with a header line
//   score=race   the text is a race page
//   tele=N;...   starts with "N;", the tail of an older, longer record after it
//   tele=absent  no segment of that name exists
// Prints one line per segment and exits 0 when every expectation holds.
// With "field-stress MS CARS" it copies the field feed as fast as it can for
// MS milliseconds while another process writes it, and checks every snapshot
// its read loop accepts (tests/helpers/torn_field.h).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "helpers/torn_field.h"
#include "page_parser/field_feed.h"

namespace {

constexpr DWORD kSegmentSize = 2000;
int gFailures = 0;

void fail(const std::string& segment, const std::string& why) {
  std::printf("FAIL %s: %s\n", segment.c_str(), why.c_str());
  ++gFailures;
}

const char* segmentName(const std::string& segment) {
  if (segment == "score") return "Global\\ScoreObject";
  if (segment == "tele") return "Global\\TeleObject";
  if (segment == "debug") return "Global\\DebugObject";
  return nullptr;
}

// The segment's text up to its first zero byte; false when it does not exist.
bool readSegment(const char* name, std::string* text, DWORD* error) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!mapping) {
    *error = GetLastError();
    return false;
  }
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kSegmentSize));
  if (!view) {
    *error = GetLastError();
    CloseHandle(mapping);
    return false;
  }
  std::size_t length = 0;
  while (length < kSegmentSize && view[length] != '\0') ++length;
  text->assign(view, length);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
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
  const char* name = segmentName(segment);
  if (!name) {
    fail(segment, "unknown segment");
    return;
  }
  std::string text;
  DWORD error = 0;
  bool exists = readSegment(name, &text, &error);
  if (expectation == "absent") {
    if (exists) fail(segment, "still exists, holding \"" + text.substr(0, 40) + "\"");
    else std::printf("%-5s (none)\n", segment.c_str());
    return;
  }
  if (!exists) {
    fail(segment, "cannot be opened (error " + std::to_string(error) + ")");
    return;
  }
  std::printf("%-5s %s\n", segment.c_str(), printable(text).c_str());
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

int fieldStress(DWORD milliseconds, int cars) {
  HANDLE mapping = nullptr;
  for (int i = 0; i < 100 && !mapping; ++i) {
    mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, VELMORA_FIELD_FEED_NAME);
    if (!mapping) Sleep(50);
  }
  const unsigned char* view =
      mapping ? static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, VELMORA_FIELD_FEED_SEGMENT_SIZE))
              : nullptr;
  if (!view) {
    std::printf("FAIL field: the feed's segment cannot be opened (error %lu)\n", GetLastError());
    return 1;
  }
  static unsigned char copy[VELMORA_FIELD_FEED_SEGMENT_SIZE];
  unsigned long long accepted = 0, busy = 0, distinct = 0;
  std::uint32_t last = 0;
  std::string fault;
  const DWORD until = GetTickCount() + milliseconds;
  while (fault.empty() && GetTickCount() < until) {
    if (page_parser::copyFieldFeed(view, sizeof copy, copy, 1) != page_parser::FeedCopy::kWhole) {
      ++busy;
      continue;
    }
    page_parser::FieldFeed feed;
    if (page_parser::decodeFieldFeed(std::string_view(reinterpret_cast<const char*>(copy), sizeof copy), feed) !=
        page_parser::FeedDecode::kOk) {
      fault = "an accepted copy does not decode";
      break;
    }
    ++accepted;
    if (feed.updateCount != last) ++distinct;
    last = feed.updateCount;
    fault = torn_field::snapshotFault(feed, cars);
  }
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  std::printf("field feed from another process: %llu copies accepted (%llu distinct updates), %llu met a write\n",
              accepted, distinct, busy);
  if (!fault.empty()) std::printf("FAIL field: a snapshot accepted after %llu is not whole: %s\n", accepted, fault.c_str());
  if (distinct < 100) std::printf("FAIL field: too few updates seen to tell (%llu)\n", distinct);
  return fault.empty() && distinct >= 100 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "field-stress") == 0)
    return fieldStress(static_cast<DWORD>(std::atoi(argv[2])), std::atoi(argv[3]));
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
