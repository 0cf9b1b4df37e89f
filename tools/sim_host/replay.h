// Plays a session recording back through the plug-in: lays out the files the
// recorded plug-in read, then feeds it the recorded calls with their inputs
// and timing. With verify, every channel write must equal the recorded one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class PluginLibrary;

struct ReplayOptions {
  std::string recordingPath;
  double speed = 1.0;          // recorded seconds per wall-clock second; 0 as fast as possible
  std::string transcriptPath;  // every distinct channel text, when not empty
  bool verify = false;
  std::uint64_t durationMicros = ~0ull;  // the latest call time the layout found; a later one is refused
  std::FILE* progress = stdout;
  // The recording's opening text ("linux;64;Velmora TV;2027-01-04 17:42:33": the local start time last).
  std::function<void(const std::string& text)> onBegin;
  // After each scoring update the plug-in took, with the call's recorded time
  // (its segments hold what it wrote for it): velmora-results reads the field feed here.
  std::function<void(std::uint64_t micros)> afterScoring;
};

// Exit codes of a replay.
enum ReplayExit {
  kReplayOk = 0,
  kReplayDifferent = 1,     // --verify found a difference (or the plug-in could not be driven)
  kReplayBadFile = 3,       // empty, foreign, unreadable or of an unknown version: nothing played
  kReplayIncomplete = 4,    // cut, damaged, stopped early or with data after its end: played what is whole
  kReplayStartLost = 5,     // the start-up (and the files read then) is damaged or missing: nothing played
};

// Lays out the recorded files in the current working directory (a fresh
// folder). Answers kReplayOk, or kReplayBadFile or kReplayStartLost with the
// reason in `error`.
// The recording's span (its latest call time) goes to `durationMicros`.
int layOutRecording(const std::string& recordingPath, std::string& error, std::FILE* progress,
                    std::uint64_t* durationMicros = nullptr);

// Plays the recording through a loaded library. The working directory must
// be the one layOutRecording filled.
int runReplay(PluginLibrary& plugin, const ReplayOptions& options);
