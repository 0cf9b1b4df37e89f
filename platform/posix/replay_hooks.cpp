// The Linux build's observer of the channel writes, handed to the session
// recorder's capture (built with the plug-in's core, above the recorder).
#include "platform/posix/test_hooks.h"
#include "recording/capture.h"

VELMORA_EXPORT void VelmoraObserveChannelWrites(VelmoraWriteObserver observer, void* context) {
  recording::setWriteObserver(observer, context);
}
