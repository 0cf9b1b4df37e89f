// What the plug-in's callbacks and its platform layer hand to the session
// recorder. Every note only copies into a preallocated queue: no allocation,
// no waiting, no I/O. With no recording running each costs one relaxed load.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "recorder/code_placement.h"

struct HostScoring;
struct HostTelemetry;

namespace recording {

extern std::atomic<bool> gCapturing;
extern std::atomic<bool> gWatchingWrites;  // a recording runs, or a replay observes the writes

inline bool capturing() { return gCapturing.load(std::memory_order_relaxed); }
inline bool watchingWrites() { return gWatchingWrites.load(std::memory_order_relaxed); }

// Host calls: the operation with its arguments as received, then its answer.
void noteCall(std::uint8_t operation);
void noteUpdateHardware(float frameSeconds);
void noteHardwareQuery(const char* controlName, const float* value);
void noteScoring(const HostScoring* scoring);
void noteTelemetry(const HostTelemetry* telemetry);
void noteCallEnd(std::uint8_t operation, bool answer = false, float value = 0.0f);

// Outside inputs, as the platform layer answered them.
void noteTick(std::uint32_t ms);
void noteKeyState(int virtualKey, short state);
void noteCharacterKey(char c, short key);
void noteFind(const char* pattern, const platform::FindEntry* found);  // pattern null: a next entry
void noteFileOpen(const char* path, const char* mode, bool opened);
// What a telemetry update took from the command segment, as 32-bit words.
void noteCommandsTaken(const std::uint32_t* words, int count);

// A channel as its writes are recorded: the segment name and the channel's
// code, worked out once for the channel rather than on every write. Holds
// the pointer: the name outlives the tag (a channel's own array).
struct ChannelTag {
  const char* segmentName = "";
  std::uint8_t nameLength = 0;
  std::uint8_t code = 0;
};
ChannelTag channelTag(const char* segmentName);

// Each text written to a channel (the text without its terminator). A page
// channel passes the text it wrote before with the mark this answered for
// it: when that text is the last one queued for its channel, only what
// changed is queued, and the writer makes the whole text again. Answers the
// mark to keep with this text (0: it was not queued).
std::uint64_t noteChannelWrite(const ChannelTag& channel, const char* text, std::size_t length,
                               const char* previous = nullptr, std::size_t previousLength = 0,
                               std::uint64_t previousMark = 0);

// Each snapshot written to the field feed, kept as its summary
// (recording/format.h): `bytes` of it, holding `cars` cars, at `updateCount`.
void noteFieldFeedWrite(const ChannelTag& channel, const std::uint8_t* snapshot, std::size_t bytes,
                        std::uint32_t cars, std::uint32_t updateCount);

using WriteObserver = void (*)(void* context, const char* segment, const char* text, unsigned length);
void setWriteObserver(WriteObserver observer, void* context);

// Records one host call from its start to its end (the destructor).
class CallScope {
 public:
  explicit CallScope(std::uint8_t operation) : operation_(operation) {
    if (capturing()) noteCall(operation);
  }
  // For a call whose start the caller notes itself, with its arguments.
  struct ArgumentsNoted {};
  CallScope(std::uint8_t operation, ArgumentsNoted) : operation_(operation) {}
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope() {
    if (capturing()) noteCallEnd(operation_, answer_, value_);
  }
  void answer(bool answer, float value = 0.0f) {
    answer_ = answer;
    value_ = value;
  }

 private:
  std::uint8_t operation_;
  bool answer_ = false;
  float value_ = 0.0f;
};

}  // namespace recording
