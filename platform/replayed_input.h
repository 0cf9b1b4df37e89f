// The command segment's reading as a session replay hands it back: in a
// replay (the Linux build's replay hooks) the plug-in takes its commands from
// the recording, in the order they were taken, and reads no live segment.
// Never on Windows, where nothing replays.
#pragma once

#include <cstdint>

namespace platform {

// True while a replay plays the plug-in.
bool commandsFromReplay();
// The next recorded word of the command reading at hand (`index` counts from
// 0 within it), or false when the recording holds none here.
bool replayedCommandWord(int index, std::uint32_t* word);

}  // namespace platform
