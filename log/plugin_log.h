// The plug-in's own log, Plugins\Velmora\Velmora.log: what the operator should
// know about a run in plain lines (the settings report at start-up, a session
// recording that stopped early). It opens and closes the file for every call,
// so nothing on the update path calls it.
#pragma once

#include <string>

namespace velmora::plugin_log {

extern const char* const kLogPath;  // ".\Plugins\Velmora\Velmora.log"
// A log grown beyond this is started afresh at the next start-up.
constexpr long kMaxLogBytes = 256 * 1024;

// Appends one line with the local date and time in front. False when the log
// cannot be written (the folder is made when it is missing). Any thread may
// call it; it throws nothing.
bool appendLine(const std::string& text) noexcept;
// The start of a run: a log over kMaxLogBytes is emptied, then `lines` (each
// ending in a line feed) are appended under a dated heading line.
bool beginRun(const std::string& heading, const std::string& lines) noexcept;

}  // namespace velmora::plugin_log
