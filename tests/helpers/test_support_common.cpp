// The parts of the test helpers that need no operating system of their own:
// files through the standard library, and segments through the platform's
// segment reader. Shared by the Linux and the Windows builds of the tests.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers/test_support.h"
#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace testing_support {

std::string readSegment(const std::string& name) {
  platform::SegmentReader reader;
  if (reader.open(velmora::wire::systemName(name), velmora::wire::kPageSegmentSize) != platform::SegmentRefusal::kNone)
    return {};
  std::string bytes(reader.size(), '\0');
  if (!reader.read(reinterpret_cast<unsigned char*>(&bytes[0]))) return {};
  return bytes;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& posixPath, const std::string& bytes) {
  std::filesystem::path path(posixPath);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& posixPath) { return std::filesystem::exists(posixPath); }

std::string unescapeTranscriptText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string readSegmentText(const std::string& name) {
  std::string bytes = readSegment(name);
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace testing_support
