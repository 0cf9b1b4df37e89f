// The server's state between polls: which copies change the document, when a
// text that does not parse counts as rejected, and what stays on show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay/state_store.h"
#include "helpers/feed_snapshot.h"
#include "helpers/overlay_support.h"

namespace {

using overlay::ChannelInput;
using overlay::StateStore;

// A whole segment as the reader copies it: the text, a NUL, then `tail`.
std::string segment(const std::string& text, const std::string& tail = "") {
  std::string bytes = text + '\0' + tail;
  bytes.resize(2000, '\0');
  return bytes;
}

// Feeds polls of the score channel (the others absent) and tracks the last
// copy the way the reader does.
class ScorePolls {
 public:
  ScorePolls() : store_(overlay_support::plainReaders()) {}

  bool poll(const std::string& bytes) {
    std::array<ChannelInput, overlay::kChannelCount> inputs{};
    inputs[overlay::kScore].exists = true;
    inputs[overlay::kScore].changed = bytes != last_;
    inputs[overlay::kScore].bytes = bytes;
    last_ = bytes;
    return store_.update(inputs);
  }
  nlohmann::json state() const { return nlohmann::json::parse(*store_.current()->state); }
  nlohmann::json raw() const { return nlohmann::json::parse(*store_.current()->raw); }
  std::uint64_t rejected() const { return store_.rejected(overlay::kScore); }

 private:
  StateStore store_;
  std::string last_;
};

TEST(OverlayStateStore, ATextThatStaysBadIsRejectedOnceAndTheLastGoodStays) {
  struct Case {
    const char* name;
    std::vector<std::string> polls;  // score texts, one a poll ("BAD..." does not parse)
    std::uint64_t rejected;
    const char* shown;  // the score text on show at the end, "" for none
  };
  const Case cases[] = {
      {"half-written once, then whole", {"R;1", "BAD half", "R;2"}, 0, "R;2"},
      {"bad on two polls", {"R;1", "BAD", "BAD"}, 1, "R;1"},
      {"bad on many polls counts once", {"R;1", "BAD", "BAD", "BAD", "BAD"}, 1, "R;1"},
      {"two bad texts in a row", {"R;1", "BAD a", "BAD b"}, 1, "R;1"},
      {"three bad texts in a row", {"R;1", "BAD a", "BAD b", "BAD c"}, 2, "R;1"},
      {"bad, good, bad again", {"R;1", "BAD", "BAD", "R;2", "BAD", "BAD"}, 2, "R;2"},
      {"garbage before any good text", {"BAD", "BAD"}, 1, ""},
      {"a blank segment is no text yet, not garbage", {"", "", ""}, 0, ""},
      // "ODD" texts are what only a heuristic doubts: whole once they stand still.
      {"an odd text read twice is shown", {"R;1", "ODD x", "ODD x"}, 0, "ODD x"},
      {"an odd text caught once is not", {"R;1", "ODD x", "R;2"}, 0, "R;2"},
      {"odd texts that keep changing are never shown", {"R;1", "ODD a", "ODD b", "ODD c"}, 2, "R;1"},
      {"an odd text first seen at start-up", {"ODD x", "ODD x"}, 0, "ODD x"},
      {"an odd text standing after garbage", {"R;1", "BAD", "BAD", "ODD x", "ODD x"}, 1, "ODD x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScorePolls polls;
    for (const std::string& text : c.polls) polls.poll(segment(text));
    EXPECT_EQ(polls.rejected(), c.rejected);
    EXPECT_EQ(polls.state()["rejected"]["score"], c.rejected);
    if (*c.shown) {
      EXPECT_EQ(polls.state()["score"]["text"], c.shown);
      EXPECT_EQ(polls.raw()["score"], c.shown);
    } else {
      EXPECT_TRUE(polls.state()["score"].is_null());
      EXPECT_TRUE(polls.raw()["score"].is_null());
    }
  }
}

TEST(OverlayStateStore, OnlyAChangeOfTheDocumentMakesANewSnapshot) {
  ScorePolls polls;
  std::uint64_t first = polls.state()["sequence"];
  EXPECT_TRUE(polls.poll(segment("R;1", "stale tail of a longer page")));
  EXPECT_EQ(polls.state()["sequence"], first + 1);
  // The same copy again, and a copy whose bytes moved only past the text's end.
  EXPECT_FALSE(polls.poll(segment("R;1", "stale tail of a longer page")));
  EXPECT_FALSE(polls.poll(segment("R;1", "another tail")));
  EXPECT_EQ(polls.state()["sequence"], first + 1);
  // A half-written copy changes nothing on show.
  EXPECT_FALSE(polls.poll(segment("BAD")));
  EXPECT_TRUE(polls.poll(segment("R;2")));
  EXPECT_EQ(polls.state()["sequence"], first + 2);
  // A rejection is a change of the document: graphics may show it.
  EXPECT_FALSE(polls.poll(segment("BAD")));
  EXPECT_TRUE(polls.poll(segment("BAD")));
  EXPECT_EQ(polls.state()["sequence"], first + 3);
}

TEST(OverlayStateStore, ChannelsAreNullUntilTheirSegmentsExist) {
  StateStore store(overlay_support::plainReaders());
  nlohmann::json state = nlohmann::json::parse(*store.current()->state);
  for (const char* key : {"score", "telemetry", "header", "field"}) EXPECT_TRUE(state[key].is_null()) << key;
  EXPECT_EQ(state["theme"], "default");
  EXPECT_EQ(state["rejected"], (nlohmann::json{{"score", 0}, {"telemetry", 0}, {"debug", 0}, {"field", 0}}));
  EXPECT_EQ(nlohmann::json::parse(*store.current()->raw),
            (nlohmann::json{{"score", nullptr}, {"telemetry", nullptr}, {"debug", nullptr}, {"field", nullptr}}));

  std::string tele = segment("N;");
  std::string debug = segment("GT_BROADCAST;VelmoraGT");
  std::array<ChannelInput, overlay::kChannelCount> inputs{};
  inputs[overlay::kTelemetry] = {true, true, tele};
  inputs[overlay::kDebug] = {true, true, debug};
  EXPECT_TRUE(store.update(inputs));
  state = nlohmann::json::parse(*store.current()->state);
  EXPECT_TRUE(state["score"].is_null());
  EXPECT_EQ(state["telemetry"]["text"], "N;");
  EXPECT_EQ(state["header"]["style"], "GT_BROADCAST");
  EXPECT_EQ(state["theme"], "gt_broadcast");
}

TEST(OverlayStateStore, TheDebugReadingFollowsTheScoreChannel) {
  // The header's focus page counts only when it is the page on the score
  // channel, so a new score text reads the unchanged debug copy again.
  StateStore store(overlay_support::plainReaders());
  std::string score = segment("Q;focus 1");
  std::string debug = segment("STYLE;header");
  std::array<ChannelInput, overlay::kChannelCount> inputs{};
  inputs[overlay::kScore] = {true, true, score};
  inputs[overlay::kDebug] = {true, true, debug};
  store.update(inputs);
  EXPECT_EQ(nlohmann::json::parse(*store.current()->state)["header"]["score"], "Q;focus 1");

  std::string next = segment("Q;focus 2");
  inputs[overlay::kScore] = {true, true, next};
  inputs[overlay::kDebug] = {true, false, debug};
  EXPECT_TRUE(store.update(inputs));
  EXPECT_EQ(nlohmann::json::parse(*store.current()->state)["header"]["score"], "Q;focus 2");
}

TEST(OverlayStateStore, TextThatIsNotUtf8NeverBreaksTheDocument) {
  overlay::ChannelReaders readers = overlay_support::plainReaders();
  StateStore store(readers);
  std::string score = segment("R;M\xfcller");  // a Windows-1252 byte handed through unconverted
  std::array<ChannelInput, overlay::kChannelCount> inputs{};
  inputs[overlay::kScore] = {true, true, score};
  EXPECT_TRUE(store.update(inputs));
  nlohmann::json state = nlohmann::json::parse(*store.current()->state);
  EXPECT_EQ(state["score"]["text"], "R;M\xef\xbf\xbdller");
}

TEST(OverlayStateStore, ShowsTheFieldFeedAndCountsWhatItCannotRead) {
  overlay::StateStore store;
  std::array<overlay::ChannelInput, overlay::kChannelCount> none{};
  feed_snapshot::Snapshot good(2);
  good.header().updateCount = 1834;
  overlay::ChannelInput field{true, true, good.bytes()};
  ASSERT_TRUE(store.update(none, field));
  nlohmann::json state = nlohmann::json::parse(*store.current()->state);
  EXPECT_EQ(state["field"]["update"], 1834);
  EXPECT_EQ(nlohmann::json::parse(*store.current()->raw)["field"]["header"]["magic"], "VLFF");
  EXPECT_EQ(state["rejected"]["field"], 0);

  feed_snapshot::Snapshot newer(2);
  newer.header().versionMajor = 9;
  field.bytes = newer.bytes();
  ASSERT_TRUE(store.update(none, field));
  state = nlohmann::json::parse(*store.current()->state);
  EXPECT_TRUE(state["field"].contains("unreadable"));
  EXPECT_EQ(state["rejected"]["field"], 1);

  // Unchanged bytes are not read again; a segment gone shows null.
  EXPECT_FALSE(store.update(none, overlay::ChannelInput{true, false, newer.bytes()}));
  ASSERT_TRUE(store.update(none, overlay::ChannelInput{false, false, {}}));
  EXPECT_TRUE(nlohmann::json::parse(*store.current()->state)["field"].is_null());
}

}  // namespace
