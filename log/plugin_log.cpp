#include "log/plugin_log.h"

#include <cstdio>

#include "platform/os.h"
#include "platform/platform.h"
#include "text/text.h"

namespace velmora::plugin_log {

const char* const kLogPath = ".\\Plugins\\Velmora\\Velmora.log";

namespace {

const char* const kLogFolders[] = {".\\Plugins", ".\\Plugins\\Velmora"};

// The log is output, not an input of the plug-in: it is opened with the
// system's own call, so a session recording does not hold its opens. Text
// mode: a line feed is written as CR LF.
std::FILE* openLog(const char* mode) {
  std::FILE* file = platform::osOpenFile(kLogPath, mode);
  if (file) return file;
  for (const char* folder : kLogFolders)
    if (!platform::makeFolder(folder)) return nullptr;
  return platform::osOpenFile(kLogPath, mode);
}

std::string stamped(const std::string& text) {
  platform::LocalTime t = platform::localTime();
  char stamp[32];
  text::format(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
               t.second);
  return stamp + text + "\n";
}

// One write per call, so that lines from two threads do not mix.
bool write(const char* mode, const std::string& bytes) {
  std::FILE* file = openLog(mode);
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

bool appendLine(const std::string& text) noexcept {
  try {
    return write("a", stamped(text));
  } catch (...) {  // no memory for the line: the log goes without it
    return false;
  }
}

bool beginRun(const std::string& heading, const std::string& lines) noexcept {
  try {
    platform::FileStamp stamp{};
    bool exists = platform::fileStamp(kLogPath, &stamp);
    bool fresh = !exists || stamp.size > static_cast<std::uint64_t>(kMaxLogBytes);
    // A blank line between one run and the next.
    return write(fresh ? "w" : "a", (fresh ? "" : "\n") + stamped(heading) + lines);
  } catch (...) {
    return false;
  }
}

}  // namespace velmora::plugin_log
