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

}  // namespace demo_folder
