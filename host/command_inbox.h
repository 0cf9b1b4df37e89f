// The plug-in's end of the command segment: made at start-up, read on every
// telemetry update where the keyboard is polled, closed at shut-down. What it
// takes goes into a running session recording; in a replay it comes from the
// recording instead of the segment.
//
// Another process writes into the segment, and on POSIX any process of the
// user can shrink it too: there it is never mapped but copied in and out
// (platform::readMappingBytes), so a shrunk segment makes an update take
// nothing instead of raising SIGBUS. The plug-in then gives the segment its
// size back and lays it out again, and the console's commands come through
// as before. A segment whose name was removed or given to another object is
// made afresh under its name (checked about once a second), and the
// reader's own words, written over by somebody else, are stored again. On
// Windows the segment is used through its view.
#pragma once

#include "control/command_reader.h"
#include "host/command_watch.h"
#include "platform/platform.h"

namespace velmora {

class CommandInbox {
 public:
  CommandInbox() = default;
  ~CommandInbox() { close(); }
  CommandInbox(const CommandInbox&) = delete;
  CommandInbox& operator=(const CommandInbox&) = delete;

  // Makes (or opens) the segment and lays it out. Without it, commands are
  // off for this run and the plug-in goes on as before.
  void open();
  void close();

  // The commands of this update, validated against a field of
  // `vehicleCount` cars. Never blocks, never allocates.
  commands::Batch take(int vehicleCount);

  // For the field feed and tests: how far the reader got.
  const commands::Cursor& cursor() const { return cursor_; }
  // Since start-up: updates that found the segment shrunk (or laid out by
  // nobody) and put it back; times its name was found removed or taken and
  // the segment made again; times the reader's words were found written
  // over and stored again.
  std::uint32_t repairs() const { return repairs_; }
  std::uint32_t renewals() const { return renewals_; }
  std::uint32_t resyncs() const { return resyncs_; }
  // Where the segment is read through copies: whether a watch's thread
  // tells the updates when to copy it (host/command_watch.h), and the
  // updates that copied it since start-up.
  bool watched() const { return watch_.running(); }
  std::uint32_t copies() const { return copies_; }
  // The watch's look at the segment, at once in the calling thread: for
  // tests that write a command and want the very next update to take it.
  void lookNow() { watch_.lookNow(); }

 private:
  commands::Batch replayed();
  commands::Batch takeCopied(int vehicleCount);
  // An update the watch found nothing for: the beat goes on, written as often
  // as a copying update writes it.
  void beatWithoutCopy();
  // Lays the copied segment out: afresh at start-up, keeping the cursor
  // when `again` (a repair).
  bool layOutCopied(bool again);
  // About once a second: the name still names this segment, or it is made again.
  void checkName();
  void note(const commands::Batch& batch) const;

  platform::MappingHandle mapping_ = nullptr;
  VelmoraCommandSegment* segment_ = nullptr;  // the view, where views stay safe
  bool copied_ = false;                       // open, and read through copies
  commands::Cursor cursor_;
  std::uint32_t repairs_ = 0;
  std::uint32_t renewals_ = 0;
  std::uint32_t resyncs_ = 0;
  std::uint32_t updatesToNameCheck_ = 0;
  std::uint32_t copies_ = 0;
  CommandWatch watch_;
};

}  // namespace velmora
