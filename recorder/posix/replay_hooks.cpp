// The Linux build's observer of the channel writes, handed to the session
// recorder's capture (built with the plug-in's core, above the recorder),
// and the recorder's backlog for a host stand-in that plays faster than any
// simulator.
#include "platform/posix/test_hooks.h"
#include "recorder/capture.h"
#include "recorder/recorder.h"

VELMORA_EXPORT int VelmoraRecordingBacklog() { return recording::backlogPerMille(); }

VELMORA_EXPORT void VelmoraObserveChannelWrites(VelmoraWriteObserver observer, void* context) {
  recording::setWriteObserver(observer, context);
}
