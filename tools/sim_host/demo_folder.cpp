#include "tools/sim_host/demo_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace demo_folder {

bool makeFresh(const std::string& path, std::string& error) {
  std::error_code code;
  std::filesystem::remove_all(path, code);
  if (code) {
    error = "cannot remove " + path + ": " + code.message();
    return false;
  }
  std::filesystem::create_directories(path, code);
  if (code) {
    error = "cannot make " + path + ": " + code.message();
    return false;
  }
  return true;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::error_code code;
  std::filesystem::path file(path);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), code);
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fclose(stream) == 0 && written;
}

std::string readFile(const std::string& path) {
  std::string text;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return text;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, count);
  std::fclose(stream);
  return text;
}

std::vector<std::string> keepRecordings(const std::string& from, const std::string& to, std::vector<std::string>& errors) {
  namespace fs = std::filesystem;
  std::vector<std::string> kept;
  std::error_code code;
  if (!fs::is_directory(from, code)) return kept;
  std::vector<fs::path> recordings;
  fs::path log;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, code)) {
    if (!entry.is_regular_file(code)) continue;
    if (entry.path().extension() == ".vrec") recordings.push_back(entry.path());
    if (entry.path().filename() == "Recording.log") log = entry.path();
  }
  if (recordings.empty() && log.empty()) return kept;
  fs::create_directories(to, code);
  if (code) {
    errors.push_back("cannot make " + to + ": " + code.message());
    return kept;
  }
  for (const fs::path& recording : recordings) {
    fs::path target = fs::path(to) / recording.filename();
    // A recording of the same second from an earlier run keeps its name.
    for (int n = 2; fs::exists(target, code); ++n)
      target = fs::path(to) / (recording.stem().string() + "-" + std::to_string(n) + recording.extension().string());
    fs::rename(recording, target, code);
    if (code) {
      // Another file system: a copy, then the original goes.
      code.clear();
      fs::copy_file(recording, target, code);
      if (!code) fs::remove(recording, code);
    }
    if (code) {
      errors.push_back("cannot move " + recording.string() + " to " + to + ": " + code.message());
      continue;
    }
    kept.push_back(target.string());
  }
  if (!log.empty()) {
    std::string lines = readFile(log.string());
    std::FILE* stream = std::fopen((fs::path(to) / "Recording.log").string().c_str(), "ab");
    if (stream) {
      std::fwrite(lines.data(), 1, lines.size(), stream);
      std::fclose(stream);
    }
  }
  return kept;
}

}  // namespace demo_folder
