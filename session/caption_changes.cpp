/*
 * Writes a caption request into the state only where the memory's matching flag is set, so
 * anything not asked for keeps its value.
 */
#include "session/caption_changes.h"

#include <cstring>

#include "output/captions.h"
#include "state/broadcast_state.h"

namespace velmora {

void applyCaptionChanges(BroadcastState& state, const CaptionMemory& memory) {
  if (memory.captionActiveAsked) state.captionActive = memory.captionActive;
  if (memory.finishCaptionActiveAsked) state.finishCaptionActive = memory.finishCaptionActive;
  if (memory.byBestLapMoved) {
    // The rows in their new order, gathered before any is overwritten.
    const int count = memory.byBestLapCount < kPlaceRows ? memory.byBestLapCount : kPlaceRows;
    IndexEntry sorted[kPlaceRows];
    // bestLapRow(k) is the old row that moves to k: results 2, 0, 1 put old row 2 first.
    for (int k = 0; k < count; ++k) sorted[k] = state.bestByIndex[memory.bestLapRow(k)];
    // Rows from count onward stay as they were.
    std::memcpy(state.bestByIndex, sorted, static_cast<std::size_t>(count) * sizeof sorted[0]);
  }
  // Order and flag go together: moveTouchedDriversToEnd reads driverOrder only while
  // driverOrderPending is set.
  if (memory.driverOrderAsked) {
    state.driverOrder = memory.driverOrder;
    state.driverOrderPending = memory.driverOrderPending;
  }
}

}  // namespace velmora
