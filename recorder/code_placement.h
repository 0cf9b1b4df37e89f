// Where the recorder's code sits. The notes a callback makes are kept
// together: a host calls between frames, and by then the caches hold the
// game's work, so each line of code a callback runs comes from memory. The
// notes' code lines are few and side by side, and the ones seldom run are
// kept apart. Code that several notes of one call run (the queue's push) is
// kept in one copy rather than inlined into each: a call fetches it once.
#pragma once

#if defined(__clang__)
#define RECORDING_CALLBACK_PATH __attribute__((hot))
#define RECORDING_SELDOM_PATH __attribute__((cold, noinline))
#define RECORDING_SHARED_PATH __attribute__((hot, noinline))
#define RECORDING_HINTS_PATH __attribute__((hot, noinline))
#elif defined(__GNUC__)
#define RECORDING_CALLBACK_PATH __attribute__((hot))
#define RECORDING_SELDOM_PATH __attribute__((cold, noinline))
#define RECORDING_SHARED_PATH __attribute__((hot, noinline, noclone))
// A function of prefetch hints alone: GCC would take it for one without
// effects and drop its calls.
#define RECORDING_HINTS_PATH __attribute__((hot, noipa))
#else
#define RECORDING_CALLBACK_PATH
#define RECORDING_SELDOM_PATH
#define RECORDING_SHARED_PATH
#define RECORDING_HINTS_PATH
#endif
