// The demo host plays its whole weekend through the built library at full
// speed; its transcript of every distinct channel text shows which pages the
// plug-in produced, and the working folder shows what it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/viewer/page_layout.h"

namespace {

struct Entry {
  std::string channel;
  std::string session;
  std::string text;
};

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Entry> parseTranscript(const std::string& bytes) {
  std::vector<Entry> entries;
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    entries.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), unescape(line.substr(c + 1))});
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
    setenv("VELMORA_SHM_PREFIX", prefix.c_str(), 1);
    folder_ = scratch_->path() + "/run";
    std::string transcript = scratch_->path() + "/transcript.txt";
    std::string command = "'" + hostProgram() + "' --fast --folder '" + folder_ + "' --transcript '" + transcript +
                          "' '" + VELMORA_PLUGIN_PATH + "' > '" + scratch_->path() + "/host.log' 2>&1";
    exitStatus_ = std::system(command.c_str());
    entries_ = parseTranscript(testing_support::readFile(transcript));
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  static bool appeared(const std::string& channel, const std::string& session, const std::string& opening,
                       const std::string& inside) {
    for (const Entry& entry : entries_)
      if (entry.channel == channel && (session.empty() || entry.session == session) &&
          entry.text.compare(0, opening.size(), opening) == 0 && entry.text.find(inside) != std::string::npos)
        return true;
    return false;
  }

  static testing_support::ScopedWorkingDirectory* scratch_;
  static std::string folder_;
  static int exitStatus_;
  static std::vector<Entry> entries_;
};

testing_support::ScopedWorkingDirectory* DemoWeekend::scratch_ = nullptr;
std::string DemoWeekend::folder_;
int DemoWeekend::exitStatus_ = -1;
std::vector<Entry> DemoWeekend::entries_;

TEST_F(DemoWeekend, RunsToTheEndAndRecordsEveryChannel) {
  ASSERT_TRUE(std::filesystem::exists(hostProgram())) << hostProgram();
  EXPECT_EQ(exitStatus_, 0) << testing_support::readFile(scratch_->path() + "/host.log");
  std::set<std::string> channels;
  for (const Entry& entry : entries_) channels.insert(entry.channel);
  EXPECT_EQ(channels, (std::set<std::string>{"debug", "score", "telemetry"}));
}

TEST_F(DemoWeekend, EveryPageKindAppearsOnItsChannel) {
  struct Kind {
    const char* what;
    const char* channel;
    const char* session;  // empty: any session
    const char* opening;  // how the text starts
    const char* inside;   // a piece the text holds
  };
  const Kind kinds[] = {
      {"header line", "debug", "", ";", ",MANT="},
      {"status record B", "score", "", "B;", ""},
      {"status record N", "telemetry", "", "N;", ""},
      {"telemetry page", "telemetry", "Race", "Y;", " Dents=("},
      {"telemetry page with the operator's status G", "telemetry", "Practice", "G;", " Dents=("},
  };
  for (const Kind& kind : kinds)
    EXPECT_TRUE(appeared(kind.channel, kind.session, kind.opening, kind.inside))
        << kind.what << ": no " << kind.channel << " text opening with \"" << kind.opening << "\" and holding \""
        << kind.inside << "\"" << (kind.session[0] ? std::string(" in ") + kind.session : std::string());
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
    std::size_t found = entry.channel == "debug" ? page_layout::debugLength(segment, segments["score"])
                                                 : page_layout::pageLength(segment);
    bool endsAtLapRecord = entry.text.compare(0, 2, "R;") == 0 &&
                           entry.text.find('|', entry.text.find("|TLAP;") + 1) == std::string::npos;
    if (endsAtLapRecord) continue;
    ASSERT_EQ(found, entry.text.size()) << entry.channel << " in " << entry.session << ": " << entry.text;
  }
}

}  // namespace
