// The plug-in's end of the command segment: made at start-up, read on every
// telemetry update where the keyboard is polled, closed at shut-down. What it
// takes goes into a running session recording; in a replay it comes from the
// recording instead of the segment.
#pragma once

#include "control/command_reader.h"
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

 private:
  commands::Batch replayed();

  platform::MappingHandle mapping_ = nullptr;
  VelmoraCommandSegment* segment_ = nullptr;
  commands::Cursor cursor_;
};

}  // namespace velmora
