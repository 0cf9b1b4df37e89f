// The session recorder: the queue the callbacks copy into and the writer
// thread that encodes and writes the recording file. One recording per run
// of the simulator, from start-up to shut-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace recording {

extern const char* const kRecordingsFolder;  // ".\Plugins\Velmora\Recordings"
extern const char* const kRecordingLog;      // the log file in that folder

struct RecorderOptions {
  std::size_t queueBytes = 16u << 20;  // a minute and more of a 60-car field at 5 Hz, should the disk stall
  unsigned flushMilliseconds = 500;    // a whole block at least this often, so a kill loses little
  // The longest the shut-down waits for the recording (a slow disk): what the
  // queue still holds then is not written, and the recording says so.
  unsigned shutdownMilliseconds = 2000;
  bool holdWriter = false;             // tests: the writer takes nothing from the queue until released
  // Tests: each block's write, or its packing, takes this much longer, as on
  // a slow disk or a busy processor.
  unsigned writeDelayMilliseconds = 0;
  unsigned packDelayMilliseconds = 0;
  // Benchmarks: the microseconds the recorder goes by (call times, when a
  // block is written); null for the system's monotonic clock.
  std::uint64_t (*clock)() = nullptr;
};

// Starts a recording in `folder` (host form, made when missing), named from
// the local start date and time. The host thread, at start-up. False (with
// a line in the log when the folder is there) when it cannot start.
bool startRecording(const char* folder = kRecordingsFolder, const RecorderOptions& options = RecorderOptions());
// Ends the recording: the queue is drained, the file closed, the writer
// joined; within the shut-down deadline (RecorderOptions), after which the
// recording is closed with what it holds, and a writer still inside a write
// is left to close it by itself.
void stopRecording(const char* reason);
// False while the writer of a recording the shut-down stopped waiting for is
// still closing its file; no recording starts until it has.
bool writerIdle();
bool recordingRunning();
// The recording's file name (host form), empty when none was started.
std::string recordingPath();
// A recording that stopped early or could not start leaves its line
// ("recording: ...") in Recording.log and in the plug-in's log: the writer
// thread writes an early stop there as it ends, and this writes a failed
// start there (call it after the run's heading is in the log). Answers the
// line when neither log could take it, for the trace; empty otherwise. The
// host's thread, at start-up or shut-down (file I/O: never on a callback),
// once the recording has ended.
std::string untoldNotice();
// How full the host's queue is, in thousandths; -1 when nothing records.
// A host stand-in that plays faster than any simulator paces itself by it.
int backlogPerMille();
// Benchmarks: the clock of recordings started without one of their own
// (null again: the system's).
void setDefaultClock(std::uint64_t (*clock)());
// Tests: lets a held writer go.
void releaseWriter();

}  // namespace recording
