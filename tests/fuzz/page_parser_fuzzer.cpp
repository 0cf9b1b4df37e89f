// Fuzz target: the page parser and the state JSON on arbitrary segment bytes,
// as each of the three channels. Whatever a reading accepts must be a prefix
// of the segment, read alone (or followed by never-written zero bytes) the
// same way again, and serialise as valid UTF-8 JSON; read by the grammar
// alone (a text that stood still) likewise, and the same wherever the full
// checks accept it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "overlay/state_json.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Reader = overlay::ChannelReading (*)(std::string_view, std::string_view);

overlay::ChannelReading score(std::string_view s, std::string_view) { return overlay::readScore(s); }
overlay::ChannelReading telemetry(std::string_view s, std::string_view) { return overlay::readTelemetry(s); }
overlay::ChannelReading stillScore(std::string_view s, std::string_view) {
  return overlay::readScore(s, page_parser::Checks::GrammarOnly);
}
overlay::ChannelReading stillTelemetry(std::string_view s, std::string_view) {
  return overlay::readTelemetry(s, page_parser::Checks::GrammarOnly);
}

// What the full checks accept, the grammar alone reads the same.
void checkStillReadsTheSame(Reader full, Reader still, std::string_view segment) {
  overlay::ChannelReading checked = full(segment, {});
  if (!checked.ok) return;
  overlay::ChannelReading grammar = still(segment, {});
  check(grammar.ok && grammar.bytes == checked.bytes && grammar.page == checked.page);
}
overlay::ChannelReading debug(std::string_view s, std::string_view scoreBytes) {
  return overlay::readDebug(s, scoreBytes);
}

void readAndCheck(Reader read, std::string_view segment, std::string_view scoreBytes) {
  overlay::ChannelReading r = read(segment, scoreBytes);
  if (!r.ok) {
    check(r.page.is_null() && r.bytes.empty() && r.text.empty());
    return;
  }
  check(!r.page.is_null());
  check(!r.bytes.empty() && r.bytes.size() <= segment.size());
  check(segment.substr(0, r.bytes.size()) == r.bytes);
  std::string dumped;
  try {
    dumped = r.page.dump();
  } catch (...) {
    check(false);  // names must come out as valid UTF-8
  }
  // The text cut at its end reads the same, alone and in a fresh segment.
  overlay::ChannelReading alone = read(r.bytes, scoreBytes);
  check(alone.ok && alone.bytes == r.bytes && alone.page == r.page);
  std::string padded = r.bytes + std::string(64, '\0');
  overlay::ChannelReading fresh = read(padded, scoreBytes);
  check(fresh.ok && fresh.bytes == r.bytes && fresh.page == r.page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view segment(reinterpret_cast<const char*>(data), size);
  readAndCheck(score, segment, {});
  readAndCheck(telemetry, segment, {});
  readAndCheck(stillScore, segment, {});
  readAndCheck(stillTelemetry, segment, {});
  checkStillReadsTheSame(score, stillScore, segment);
  checkStillReadsTheSame(telemetry, stillTelemetry, segment);
  // The debug channel against the score reading of what follows its header
  // line, so that appended focus pages are exercised.
  std::size_t mant = segment.find(",MANT=");
  std::string_view after = mant == std::string_view::npos ? segment : segment.substr(std::min(size, mant + 7));
  overlay::ChannelReading scoreReading = overlay::readScore(after);
  readAndCheck(debug, segment, scoreReading.bytes);
  readAndCheck(debug, segment, {});
  (void)overlay::themeForStyle(segment);
  return 0;
}
