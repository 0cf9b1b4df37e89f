/*
 * Prepares the folder a demo run works in, reads and writes files, and moves recordings out before
 * the folder is emptied again. makeFresh makes its refusals before it deletes anything, and leaves
 * a marker file that lets a later run empty the same folder. Paths are resolved before they are
 * compared, so two spellings of one place match.
 */
#include "tools/sim_host/demo_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace demo_folder {

const char* const kMarkerName = ".velmora-host-folder";

namespace {

namespace fs = std::filesystem;

// weakly_canonical follows links in the part that exists and keeps the missing tail, so a folder
// not made yet can be compared too. If it fails, the absolute path is used.
fs::path resolved(const std::string& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  fs::path canonical = fs::weakly_canonical(absolute, code);
  return (code ? absolute : canonical).lexically_normal();
}

// Whether `inner` is `outer` or below it, by whole components.
bool within(const fs::path& inner, const fs::path& outer) {
  // Comparing components keeps /tmp/demo-run2 out of /tmp/demo-run, which a string prefix test
  // would let in. Equal paths count as within.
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
  // The direction matters: with /a/b as the current folder, /a and /a/b are refused but /a/b/c is
  // accepted.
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
    // is_empty answers false on an error, so a folder that cannot be listed counts as full and
    // needs the marker.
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
  // The loop above removed any old marker with the other entries; without a new one the next run
  // would refuse the folder once it holds demo files.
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
  // Binary mode keeps line ends exactly as given; no \n is translated on the way out.
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // fclose comes first so that the stream is closed even after a short write, and its result
  // counts because buffered bytes may fail only when flushed.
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
  // Collected first and moved later, so the folder does not change under the iterator.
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
    // rename can replace an existing file, so a free name is sought first: lap.vrec, then
    // lap-2.vrec, then lap-3.vrec.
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
  // Appended, so lines from earlier runs stay; the source log is read, not removed.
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
