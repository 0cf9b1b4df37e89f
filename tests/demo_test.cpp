// The demo host plays its whole weekend through the built library at full
// speed; its transcript of every distinct channel text shows which pages the
// plug-in produced, and the working folder shows what it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "helpers/test_support.h"
#include "tools/viewer/page_layout.h"
#include "wire/channels.h"

namespace {

struct Entry {
  std::string channel;
  std::string session;
  std::string text;
};

std::vector<Entry> parseTranscript(const std::string& bytes) {
  std::vector<Entry> entries;
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1),
                       testing_support::unescapeTranscriptText(line.substr(c + 1))});
  }
  return entries;
}

std::string hostProgram() {
  return (std::filesystem::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string();
}

// One full-speed weekend in a fresh folder, with segments of its own.
class DemoWeekend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new testing_support::ScopedWorkingDirectory();
    std::string prefix = "velmora-demo-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                         "-" + std::filesystem::path(scratch_->path()).filename().string() + "-";
    setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
    folder_ = scratch_->path() + "/run";
    std::string transcript = scratch_->path() + "/transcript.txt";
    std::string command = "'" + hostProgram() + "' --fast --folder '" + folder_ + "' --transcript '" + transcript +
                          "' '" + VELMORA_PLUGIN_PATH + "' > '" + scratch_->path() + "/host.log' 2>&1";
    exitStatus_ = std::system(command.c_str());
    transcript_ = testing_support::readFile(transcript);
    entries_ = parseTranscript(transcript_);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  static testing_support::ScopedWorkingDirectory* scratch_;
  static std::string folder_;
  static int exitStatus_;
  static std::vector<Entry> entries_;
  static std::string transcript_;
};

testing_support::ScopedWorkingDirectory* DemoWeekend::scratch_ = nullptr;
std::string DemoWeekend::folder_;
int DemoWeekend::exitStatus_ = -1;
std::vector<Entry> DemoWeekend::entries_;
std::string DemoWeekend::transcript_;

TEST_F(DemoWeekend, RunsToTheEndAndRecordsEveryChannel) {
  ASSERT_TRUE(std::filesystem::exists(hostProgram())) << hostProgram();
  EXPECT_EQ(exitStatus_, 0) << testing_support::readFile(scratch_->path() + "/host.log");
  std::set<std::string> channels;
  for (const Entry& entry : entries_) channels.insert(entry.channel);
  EXPECT_EQ(channels, (std::set<std::string>{"debug", "score", "telemetry"}));
}

// The display program reads these pages byte for byte: whatever is added
// beside them (the field feed, recording) leaves every text of the weekend,
// and when it is written, as it was. The figures are those of the weekend as
// played before the field feed existed; a deliberate change of a page or of
// the weekend itself sets them anew (crc32 and lines of --transcript).
TEST_F(DemoWeekend, TheDisplayPagesAreByteForByteAsBefore) {
  constexpr unsigned long kTranscriptCrc32 = 0x164f1ff1;
  constexpr std::size_t kTranscriptLines = 23544;
  std::size_t lines = 0;
  for (char c : transcript_) lines += c == '\n';
  const unsigned long crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(transcript_.data()),
                                  static_cast<uInt>(transcript_.size()));
  EXPECT_EQ(lines, kTranscriptLines);
  EXPECT_EQ(crc, kTranscriptCrc32);
}

TEST_F(DemoWeekend, EveryPageKindAppearsOnItsChannel) {
  struct Kind {
    const char* what;
    const char* channel;
    const char* session;  // empty: any session
    const char* opening;  // how the text starts
    std::vector<std::string> pieces;  // what the same text holds
  };
  const Kind kinds[] = {
      // Race page: progress, focus car, intervals, lights, then its records.
      {"race page before the start", "score", "Race", "R; 10/10 ;", {";5;3;|FLAP;NS;NS;0;0;|PIT;0;0;|TLAP;0;NS;", "|C;0;0;"}},
      {"race page with lap chart", "score", "Race", "R;", {"|FLAP;O Brandt;Northwind Racing;", "|C;", ";|01;BRA;"}},
      {"lap comparison with a rival", "score", "Race", "R;", {"|TLAP;4;M Quinn;"}},
      {"pit stop, standing", "score", "Race", "R;", {"|PIT;2;"}},
      {"focus on the car the place seek found", "score", "Race", "R;  4/10 ; 3;", {"T Rey Vidal;Falcon Works;"}},
      {"winner record", "score", "Race", "R;", {"|W;O Brandt;Northwind Racing;", " Km;", " KM/h;|C;"}},
      // Captions: the race start's, each one the operator scripted, the finish.
      {"qualifying-times caption", "score", "Race", "R;", {"|CX;08;00;Qualifying Time;|1;O Brandt;Vortex GT #01;S;0;"}},
      {"running-order caption", "score", "Race", "R;", {"|CR;08;01;|1;O Brandt;Vortex GT #01;T;0;0;|"}},
      {"last-lap caption", "score", "Race", "R;", {"Last Time;|1;"}},
      {"fastest-lap caption", "score", "Race", "R;", {"Fast Time Stading;|1;"}},
      {"speed-trap caption", "score", "Race", "R;", {"|CX;08;", ";Apex Speed At ", ";|1;"}},
      {"pit-stop caption", "score", "Race", "R;", {"Pit Stop;|1;", " PITs;|"}},
      {"retired car on a caption", "score", "Race", "R;", {";E Demir;Kestrel K1 #16;S;0;DNF;|"}},
      {"finish caption", "score", "Race", "R;", {"|CR;08;10;|01;O Brandt;Vortex GT #01;T;1;0;|"}},
      {"lapped car on the finish caption", "score", "Race", "R;", {"|19;B Costa;Meridian M3 #21;S;1;+1 LAPs;|"}},
      // Outside races.
      {"focus page with CQ", "score", "Practice", "Q;", {"|CQ;20;|1;"}},
      {"test-day focus page against the record", "score", "Test day", "Q;", {";* Calder;", "|CQ;20;|1;"}},
      {"best-lap tower", "score", "Qualifying", "TB;11;", {"|1;1;"}},
      {"live-timing tower", "score", "Qualifying", "TL;11;", {"|1;1;"}},
      {"test-day tower with the record row", "score", "Test day", "TB;2;", {"|1;2;* Calder;84900;0;+;"}},
      {"status record B", "score", "", "B;", {}},
      // Telemetry channel.
      {"telemetry page", "telemetry", "Race", "Y;", {" Dents=(", "\n;"}},
      {"telemetry page with the operator's status G", "telemetry", "Practice", "G;", {" Dents=("}},
      {"status record N in a race, focus on another car", "telemetry", "Race", "N;", {}},
      {"status record BS during the place seek", "telemetry", "Race", "BS;", {}},
      // Debug channel.
      {"header line", "debug", "Race", ";GT_BROADCAST;VelmoraGT;*Ines Calder;", {",MANT=0"}},
      {"header line with the focus page", "debug", "Practice", ";GT_BROADCAST;", {",MANT=0Q;", "|CQ;20;"}},
  };
  for (const Kind& kind : kinds) {
    bool found = false;
    for (const Entry& entry : entries_) {
      if (entry.channel != kind.channel || (kind.session[0] && entry.session != kind.session) ||
          entry.text.compare(0, std::strlen(kind.opening), kind.opening) != 0)
        continue;
      bool holdsAll = true;
      for (const std::string& piece : kind.pieces) holdsAll = holdsAll && entry.text.find(piece) != std::string::npos;
      found = found || holdsAll;
    }
    EXPECT_TRUE(found) << kind.what << ": no " << kind.channel << " text"
                       << (kind.session[0] ? std::string(" in ") + kind.session : std::string()) << " opening with \""
                       << kind.opening << "\"";
  }
}

// The record file is read at every session start; the race's header still
// carries the old record, so the file was rewritten only when the race ended,
// with the winner's fastest lap (the settings choose the car in place 1).
TEST_F(DemoWeekend, TheRaceWinnersLapBecomesTheTrackRecordAfterTheRace) {
  std::string lastRaceHeader;
  for (const Entry& entry : entries_)
    if (entry.channel == "debug" && entry.session == "Race") lastRaceHeader = entry.text;
  EXPECT_NE(lastRaceHeader.find(";*Ines Calder;"), std::string::npos) << lastRaceHeader;
  EXPECT_NE(lastRaceHeader.find(";84.900;84.900,MANT="), std::string::npos) << lastRaceHeader;

  std::string record = testing_support::readFile(folder_ + "/Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve");
  EXPECT_NE(record.find("[FastLap]\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find("BestTime=84.712\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find("DriverName=Otto Brandt\r\n"), std::string::npos) << record;
}

// The weekend is built from fixed data and the plug-in's clock is the host's
// session clock, so a second run writes the very same texts.
TEST_F(DemoWeekend, ASecondRunWritesTheSameTexts) {
  std::string again = scratch_->path() + "/again.txt";
  std::string command = "'" + hostProgram() + "' --fast --folder '" + scratch_->path() + "/run2' --transcript '" +
                        again + "' '" + VELMORA_PLUGIN_PATH + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<Entry> second = parseTranscript(testing_support::readFile(again));
  ASSERT_EQ(second.size(), entries_.size());
  for (std::size_t i = 0; i < second.size(); ++i) {
    ASSERT_EQ(second[i].channel, entries_[i].channel) << i;
    ASSERT_EQ(second[i].text, entries_[i].text) << i;
  }
}

// The viewer reads the segments as a display program does: bytes with no
// length, an earlier, longer text's tail behind a shorter one. Replaying the
// transcript into such segments, the viewer must find where each written text
// ends. A race page whose caption has just run out ends at its "|TLAP;"
// record, and what an earlier caption page left behind it reads like a
// caption page of its own; that one case the grammar cannot tell.
TEST_F(DemoWeekend, TheViewerFindsWhereEachWrittenTextEnds) {
  std::map<std::string, std::string> segments;
  for (const Entry& entry : entries_) {
    std::string& segment = segments[entry.channel];
    segment = segment.size() <= entry.text.size() ? entry.text : entry.text + segment.substr(entry.text.size());
    std::optional<velmora::wire::Channel> channel;
    for (const velmora::wire::Segment& known : velmora::wire::kSegments)
      if (entry.channel == known.label) channel = known.channel;
    ASSERT_TRUE(channel) << entry.channel;
    std::size_t found = page_layout::textLength(*channel, segment, segments["score"]);
    bool endsAtLapRecord = entry.text.compare(0, 2, "R;") == 0 &&
                           entry.text.find('|', entry.text.find("|TLAP;") + 1) == std::string::npos;
    if (endsAtLapRecord) continue;
    ASSERT_EQ(found, entry.text.size()) << entry.channel << " in " << entry.session << ": " << entry.text;
  }
}

// The page reference's examples are cut from a demo run: each example line
// (indented by four blanks; "..." stands for text left out) must still be
// what the plug-in writes, or the reference has drifted from the pages.
TEST_F(DemoWeekend, ThePageReferenceExamplesAreWhatThePlugInWrites) {
  std::filesystem::path reference = std::filesystem::path(VELMORA_SOURCE_DIR) / "docs" / "pages.md";
  std::string document = testing_support::readFile(reference.string());
  ASSERT_FALSE(document.empty()) << reference;
  std::istringstream lines(document);
  std::string line;
  int examples = 0;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "    ") != 0) continue;
    ++examples;
    std::vector<std::string> pieces;
    std::string rest = line.substr(4);
    for (std::size_t cut; (cut = rest.find("...")) != std::string::npos; rest = rest.substr(cut + 3))
      pieces.push_back(rest.substr(0, cut));
    pieces.push_back(rest);
    bool found = false;
    for (const Entry& entry : entries_) {
      std::size_t at = 0;
      bool inOrder = true;
      for (const std::string& piece : pieces) {
        at = entry.text.find(piece, at);
        if (at == std::string::npos) {
          inOrder = false;
          break;
        }
        at += piece.size();
      }
      if (inOrder) {
        found = true;
        break;
      }
    }
    EXPECT_TRUE(found) << "not written in the demo weekend: " << line;
  }
  EXPECT_GT(examples, 20);
}

}  // namespace
