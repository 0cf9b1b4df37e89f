/*
 * Fixed answers for a platform without replay; `word` is left untouched.
 */
#include "platform/replayed_input.h"

namespace platform {

bool commandsFromReplay() { return false; }
bool replayedCommandWord(int, std::uint32_t*) { return false; }

}  // namespace platform
