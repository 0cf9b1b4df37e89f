// Where the recorder's code sits. The notes a callback makes are kept
// together: a host calls between frames, and by then the caches hold the
// game's work, so each line of code a callback runs comes from memory. The
// notes' code lines are few and side by side, and the ones seldom run are
// kept apart.
#pragma once

#if defined(__GNUC__)
#define RECORDING_CALLBACK_PATH __attribute__((hot))
#define RECORDING_SELDOM_PATH __attribute__((cold, noinline))
#else
#define RECORDING_CALLBACK_PATH
#define RECORDING_SELDOM_PATH
#endif
