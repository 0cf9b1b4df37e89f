// Where the command segment is read through copies (POSIX: a process that
// cuts it short must not fault the plug-in), each copy is a system call that
// costs more than the rest of a telemetry update. A thread of the plug-in's
// own copies the segment every few milliseconds instead and raises a flag
// when the update has something to do there: commands waiting, or the
// segment cut short or laid out by nobody. The update reads the flag (one
// atomic load) and copies the segment itself only then, so a command reaches
// the air within one update plus the watch's interval.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/command_reader.h"
#include "platform/platform.h"

namespace velmora {

class CommandWatch {
 public:
  // Within the budget of one telemetry update plus 20 ms for a command.
  static constexpr unsigned kIntervalMs = 4;

  CommandWatch() = default;
  ~CommandWatch() { stop(); }
  CommandWatch(const CommandWatch&) = delete;
  CommandWatch& operator=(const CommandWatch&) = delete;

  // Watches the open segment from now on, the reader's cursor at `cursor`;
  // false when no thread could be started (the update then copies the
  // segment every time, as without a watch).
  bool start(platform::MappingHandle mapping, const commands::Cursor& cursor);
  // Ends the thread (within one interval); the segment is not touched after.
  void stop();
  bool running() const { return thread_ != nullptr; }

  // True once after the watch found something for the update (and always
  // while no watch runs). The update copies the segment then.
  bool due() { return thread_ == nullptr || due_.exchange(false, std::memory_order_acq_rel); }
  // The reader's cursor after an update that copied the segment, so the
  // watch tells new commands from those taken, and the reader's words as
  // the reader wrote them from words somebody else wrote over. (A look that
  // reads them while they change calls the update once for nothing.)
  void follow(const commands::Cursor& cursor);
  // One look at the segment in the calling thread, as the watch's thread
  // takes it: for tests that wait on no thread.
  void lookNow() { look(); }

 private:
  static void run(void* watch);
  void look();

  platform::MappingHandle mapping_ = nullptr;
  platform::ThreadHandle thread_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> due_{true};
  std::atomic<std::uint32_t> taken_{0};
  std::atomic<std::uint32_t> refused_{0};
  std::atomic<std::uint32_t> refusedMask_{0};
  std::atomic<bool> writerBehind_{false};
};

}  // namespace velmora
