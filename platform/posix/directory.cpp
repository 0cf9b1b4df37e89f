/*
 * Serves Windows-style folder searches from a snapshot: the first call reads and sorts the
 * matching names, and later calls step through the stored entries. A file created or removed
 * meanwhile therefore does not change a running search. A pattern without a wildcard becomes a
 * single existence test. The search handle is a heap-allocated listing that the caller owns and
 * gives back through findClose.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/posix/posix_platform.h"

namespace {

struct Listing {
  std::vector<platform::FindEntry> entries;
  // Index of the entry osFindNext hands out next; osFindFirst has already given out entry 0 and
  // sets this to 1.
  std::size_t next = 0;
};

bool isFolder(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a folder counts as a folder, and a dangling link
  // does not.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

platform::FindEntry makeEntry(const char* name, bool folder) {
  platform::FindEntry entry;
  // Cuts a name that is longer than the field and still ends it with a null.
  std::snprintf(entry.name, sizeof entry.name, "%s", name ? name : "");
  entry.isFolder = folder;
  return entry;
}

int listingRank(const char* name) {
  if (std::strcmp(name, ".") == 0) return 0;
  if (std::strcmp(name, "..") == 0) return 1;
  return 2;
}

// "." and ".." first, then names compared in upper case, as NTFS orders a
// folder; names that differ only in case keep a fixed order among themselves.
bool listingOrder(const platform::FindEntry& a, const platform::FindEntry& b) {
  int ra = listingRank(a.name), rb = listingRank(b.name);
  if (ra != rb) return ra < rb;
  int folded = platform::posix::compareIgnoringCase(a.name, b.name);
  // "readme" and "README" fold to the same name, so strcmp decides and puts "README" first.
  return folded != 0 ? folded < 0 : std::strcmp(a.name, b.name) < 0;
}

// Closes a folder listing on every way out.
struct FolderReader {
  explicit FolderReader(const std::string& path) : dir(opendir(path.c_str())) {}
  ~FolderReader() {
    if (dir) closedir(dir);
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;
  DIR* dir;
};

void collectEntries(const char* pattern, std::vector<platform::FindEntry>& entries) {
  std::string host = pattern;
  // Either separator ends the folder part: "a\b\*.txt" splits into "a\b" and "*.txt", while a bare
  // "*.txt" searches ".".
  std::size_t cut = host.find_last_of("\\/");
  std::string folderPart = cut == std::string::npos ? "." : host.substr(0, cut);
  std::string namePattern = cut == std::string::npos ? host : host.substr(cut + 1);
  if (folderPart.empty()) folderPart = "/";

  if (namePattern.find_first_of("*?") == std::string::npos) {
    // No wildcard: an existence test of exactly that path.
    if (namePattern.empty()) return;
    std::string path = platform::posix::resolvePath(pattern);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    // Takes the name from the resolved path, since its letter case may differ from the one in the
    // pattern.
    std::string onDisk = path.substr(path.find_last_of('/') + 1);
    entries.push_back(makeEntry(onDisk.c_str(), S_ISDIR(info.st_mode)));
    return;
  }
  std::string folder = platform::posix::resolvePath(folderPart.c_str());
  FolderReader reader(folder);
  if (!reader.dir) return;
  while (dirent* found = readdir(reader.dir)) {
    if (!platform::posix::wildcardMatch(namePattern.c_str(), found->d_name)) continue;
    // d_name is relative to the folder, so the folder test needs the joined path.
    entries.push_back(makeEntry(found->d_name, isFolder(folder + "/" + found->d_name)));
  }
  std::sort(entries.begin(), entries.end(), listingOrder);
}

}  // namespace

namespace platform {

FindHandle osFindFirst(const char* pattern, FindEntry* entry) {
  if (!pattern || !entry) return nullptr;
  try {
    std::unique_ptr<Listing> listing(new Listing);
    collectEntries(pattern, listing->entries);
    // On this return and on an exception the unique_ptr frees the listing; the caller owns it only
    // after release().
    if (listing->entries.empty()) return nullptr;
    *entry = listing->entries[0];
    listing->next = 1;
    return listing.release();
  } catch (...) {  // memory exhausted: the search finds nothing
    return nullptr;
  }
}

bool osFindNext(FindHandle search, FindEntry* entry) {
  Listing* listing = static_cast<Listing*>(search);
  if (!listing || !entry || listing->next >= listing->entries.size()) return false;
  *entry = listing->entries[listing->next++];
  return true;
}

void findClose(FindHandle search) { delete static_cast<Listing*>(search); }

}  // namespace platform
