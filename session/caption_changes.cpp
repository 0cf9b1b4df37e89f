#include "session/caption_changes.h"

#include <cstring>

#include "output/captions.h"
#include "state/broadcast_state.h"

namespace velmora {

void applyCaptionChanges(BroadcastState& state, const CaptionMemory& memory) {
  if (memory.captionActiveAsked) state.captionActive = memory.captionActive;
  if (memory.finishCaptionActiveAsked) state.finishCaptionActive = memory.finishCaptionActive;
  if (memory.byBestLapCount > 0) {
    std::memcpy(state.bestByIndex, memory.byBestLap,
                static_cast<std::size_t>(memory.byBestLapCount) * sizeof state.bestByIndex[0]);
  }
  if (memory.driverOrderAsked) {
    state.driverOrder = memory.driverOrder;
    state.driverOrderPending = memory.driverOrderPending;
  }
}

}  // namespace velmora
