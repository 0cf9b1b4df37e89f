#include "ticks/tick_clock.h"

#include "recorder/inputs.h"

namespace velmora::ticks {

float elapsedSince(float startTick) {
  // In double, so that the correction near the wrap is not lost to float
  // rounding; a float difference is the same value rounded once.
  double elapsed = static_cast<double>(static_cast<float>(inputs::tickCount())) - startTick;
  if (elapsed < -2147483648.0) elapsed += 4294967296.0;
  return static_cast<float>(elapsed);
}

}  // namespace velmora::ticks
