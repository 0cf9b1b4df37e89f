// The demo race weekend: practice, qualifying and a race for the fixed field,
// played through the plug-in's vtable with a scripted operator at the keys.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

class PluginLibrary;

struct WeekendOptions {
  double speed = 60.0;         // session seconds per wall-clock second; 0 plays as fast as possible
  std::string transcriptPath;  // every distinct channel text, when not empty
  std::string statusPath;      // the current progress line, rewritten as it changes
  std::FILE* progress = stdout;
  // Set (by a signal handler) to end the weekend early: the session in play
  // ends and the plug-in is shut down as the simulator would on quitting.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// The exit code of a weekend stopped early through WeekendOptions::stop.
constexpr int kWeekendStopped = 130;

// Answers the process exit code: 0 when the weekend ran to the end of the race.
int runWeekend(PluginLibrary& plugin, const WeekendOptions& options);
