// The Linux build's replay hook: recorded answers queued for the next reads
// of the clock, the keyboard and the command segment.
#include "platform/posix/test_hooks.h"
#include "platform/replayed_input.h"

namespace {

struct QueuedInput {
  int kind;
  int key;
  int value;
};

// A fixed ring: one call of the plug-in reads a few dozen inputs at most.
constexpr unsigned kQueueSize = 1u << 14;
QueuedInput gQueue[kQueueSize];
unsigned gHead = 0;  // oldest
unsigned gCount = 0;
// Set by a replay: commands then come from the queue only.
bool gCommandsFromReplay = false;

}  // namespace

VELMORA_EXPORT void VelmoraQueueInput(int kind, int key, int value) {
  if (kind == kReplayModeInput) {
    gCommandsFromReplay = value != 0;
    return;
  }
  if (gCount == kQueueSize) return;
  gQueue[(gHead + gCount) % kQueueSize] = QueuedInput{kind, key, value};
  ++gCount;
}

VELMORA_EXPORT int VelmoraClearInputs() {
  int left = static_cast<int>(gCount);
  gHead = 0;
  gCount = 0;
  return left;
}

namespace platform {
namespace posix {

bool takeQueuedInput(InputKind kind, int key, int* value) {
  if (gCount == 0) return false;
  const QueuedInput& head = gQueue[gHead];
  if (head.kind != kind || head.key != key) return false;
  *value = head.value;
  gHead = (gHead + 1) % kQueueSize;
  --gCount;
  return true;
}

}  // namespace posix

bool commandsFromReplay() { return gCommandsFromReplay; }

bool replayedCommandWord(int index, std::uint32_t* word) {
  int value = 0;
  if (!posix::takeQueuedInput(kCommandInput, index, &value)) return false;
  *word = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace platform
