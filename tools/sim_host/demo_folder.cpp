#include "tools/sim_host/demo_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace demo_folder {

const char* const kMarkerName = ".velmora-host-folder";

namespace {

namespace fs = std::filesystem;

fs::path resolved(const std::string& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  fs::path canonical = fs::weakly_canonical(absolute, code);
  return (code ? absolute : canonical).lexically_normal();
}

// Whether `inner` is `outer` or below it, by whole components.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing separator of a folder path
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool isInside(const std::string& path, const std::string& folder) { return within(resolved(path), resolved(folder)); }

bool makeFresh(const std::string& path, std::string& error) {
  std::error_code code;
  fs::path folder = resolved(path);
  fs::path current = resolved(fs::current_path(code).string());
  if (within(current, folder)) {
    error = "it is the current folder or holds it; give a folder of its own";
    return false;
  }
  fs::file_status status = fs::symlink_status(folder, code);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) {
      error = "it is not a folder";
      return false;
    }
    bool empty = fs::is_empty(folder, code);
    if (!empty && !fs::exists(folder / kMarkerName, code)) {
      error = "it holds files this program did not put there (no " + std::string(kMarkerName) +
              " in it); give a new or empty folder";
      return false;
    }
    for (const auto& entry : fs::directory_iterator(folder, code)) {
      fs::remove_all(entry.path(), code);
      if (code) {
        error = "cannot empty it: " + entry.path().string() + ": " + code.message();
        return false;
      }
    }
  }
  fs::create_directories(folder, code);
  if (code) {
    error = "cannot make it: " + code.message();
    return false;
  }
  if (!writeFile((folder / kMarkerName).string(), "made by velmora-host, which empties this folder on its next run\n")) {
    error = "cannot write " + (folder / kMarkerName).string();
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
