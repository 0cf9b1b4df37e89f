// Elapsed time on the millisecond tick clock, whose marks are held as floats.
#pragma once

namespace velmora::ticks {

// Milliseconds from `startTick` (a tick count taken earlier, as a float) to
// the tick count now, in single precision. The 32-bit counter wraps after
// 49.7 days: a difference below -2^31 is taken as having crossed the wrap and
// 2^32 is added, so it is the unsigned 32-bit difference (at float precision).
// Any other value is the plain difference, a negative one included.
float elapsedSince(float startTick);

}  // namespace velmora::ticks
