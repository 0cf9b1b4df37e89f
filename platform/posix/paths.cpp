#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

#include "platform/posix/posix_platform.h"

namespace platform {
namespace posix {

namespace {

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// The on-disk spelling of `component` inside `folder`, matched without regard
// to case; the given spelling when nothing matches. Where a Linux folder holds
// several spellings of one name, the first in byte order wins, so the choice
// does not depend on the order of readdir.
std::string matchComponent(const std::string& folder, const std::string& component) {
  if (component == "." || component == ".." || exists(folder + "/" + component)) return component;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return component;
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (compareIgnoringCase(entry->d_name, component.c_str()) != 0) continue;
    if (found.empty() || found.compare(entry->d_name) > 0) found = entry->d_name;
  }
  closedir(dir);
  return found.empty() ? component : found;
}

}  // namespace

int compareIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = upper(*a), cb = upper(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

std::string resolvePath(const char* hostPath) {
  std::string path = hostPath ? hostPath : "";
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  bool absolute = !path.empty() && path[0] == '/';
  std::string resolved = absolute ? "" : ".";
  std::string folder = absolute ? "/" : ".";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") {
      if (end == path.size()) break;
      continue;
    }
    std::string actual = matchComponent(folder, component);
    resolved += "/" + actual;
    folder = resolved.empty() ? "/" : resolved;
    if (end == path.size()) break;
  }
  if (resolved.empty()) resolved = absolute ? "/" : ".";
  return resolved;
}

bool wildcardMatch(const char* pattern, const char* name) {
  // Windows takes "*.*" as every name, dotted or not.
  std::string p = pattern;
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0) {
    std::string shorter = p.substr(0, p.size() - 2);
    if (!shorter.empty() && wildcardMatch(shorter.c_str(), name)) return true;
  }
  const char* star = nullptr;
  const char* resume = nullptr;
  const char* n = name;
  const char* q = pattern;
  while (*n) {
    if (*q == '*') {
      star = q++;
      resume = n;
    } else if (*q == '?' || (*q && upper(*q) == upper(*n))) {
      ++q;
      ++n;
    } else if (star) {
      q = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*q == '*') ++q;
  return *q == '\0';
}

}  // namespace posix
}  // namespace platform
