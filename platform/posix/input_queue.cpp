// The Linux build's replay hook: recorded answers queued for the next reads
// of the clock and the keyboard.
#include "platform/posix/test_hooks.h"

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

}  // namespace

VELMORA_EXPORT void VelmoraQueueInput(int kind, int key, int value) {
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

bool takeQueuedInput(int kind, int key, int* value) {
  if (gCount == 0) return false;
  const QueuedInput& head = gQueue[gHead];
  if (head.kind != kind || head.key != key) return false;
  *value = head.value;
  gHead = (gHead + 1) % kQueueSize;
  --gCount;
  return true;
}

}  // namespace posix
}  // namespace platform
