// The overlay server's end of the command segment (wire/command_queue.h): it
// opens the segment the plug-in made, watches that the plug-in still takes
// from it, and writes one record per command. Used on the server's one I/O
// thread only; the segment has one writer.
//
// On POSIX any process of the user can cut the segment short, and touching a
// mapping past the object's end raises SIGBUS, even right after a size check.
// There the segment is never touched through its view: it is copied in with
// one read of its descriptor and the record and then the counter written
// with one write each. A copy that comes out short means the segment is
// gone: it is closed and looked for again, as a replaced one is, and the
// plug-in (its maker) puts it back. Windows sections never shrink: there the
// view is used.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "wire/command_queue.h"

namespace overlay {

class CommandChannel {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    // How often a missing segment is looked for, and the open one checked.
    std::chrono::milliseconds openRetry{250};
    std::chrono::milliseconds replacedCheck{200};
    // The plug-in counts as reading while its beat moved within this time.
    // Its beat moves on every telemetry update; none come while nobody sits
    // in the car, and then no command would be carried out either.
    std::chrono::milliseconds readerIdleLimit{2000};
  };

  enum class Status {
    kReady,      // a plug-in reads; the command is written
    kNoReader,   // no segment, a foreign one, or a plug-in that stopped reading
    kFull,       // the plug-in has not taken the commands before it yet
  };

  struct Reader {
    bool present = false;           // a plug-in laid the segment out and reads it
    std::uint32_t sent = 0;         // the last sequence written (0: none)
    std::uint32_t taken = 0;        // the last sequence the plug-in took
    std::uint32_t refused = 0;      // records it refused since it started
    std::uint32_t refusedMask = 0;  // bit i: it refused sequence taken - i
  };

  // What happened to the segment, in words for the server's log.
  using LogSink = std::function<void(const std::string& line)>;

  explicit CommandChannel(std::string name);
  CommandChannel(std::string name, Timing timing);
  void setLog(LogSink log) { log_ = std::move(log); }
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Opens or follows the segment and watches the reader's beat; call often
  // (the server does on every poll).
  void poll(Clock::time_point now);

  // Writes one command. On kReady *sequence is the sequence it carries.
  Status send(std::uint16_t code, std::int32_t argument, Clock::time_point now, std::uint32_t* sequence);

  Reader reader(Clock::time_point now) const;

 private:
  bool open();
  void close();
  // The header as it stands now; false when the segment is cut short.
  bool readHeader(VelmoraCommandHeader* header) const;
  // The record, then the counter that publishes it; false when cut short.
  bool writeCommand(std::uint32_t sequence, const VelmoraCommandRecord& record);
  bool readerAlive(Clock::time_point now) const;
  // Closes a segment found gone, cut short or replaced; said once.
  void lose(const char* why, Clock::time_point now);
  void say(const std::string& line) const;

  std::string name_;
  Timing timing_;
  void* segment_ = nullptr;
  VelmoraCommandSegment* view_ = nullptr;  // used only where views stay safe
  bool copied_ = false;                     // read and written through the descriptor
  Clock::time_point nextOpen_{};
  Clock::time_point nextReplacedCheck_{};
  bool beatSeen_ = false;
  std::uint32_t lastBeat_ = 0;
  Clock::time_point beatMoved_{};
  bool beatMovedOnce_ = false;
  LogSink log_;
  bool wasLaidOut_ = false;  // the segment carried a layout at the last look
};

}  // namespace overlay
