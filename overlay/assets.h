// The web files: built into the binary, and optionally a folder of the
// user's own that is looked in first for /static/ files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace overlay {

struct Asset {
  const char* path;  // relative to overlay/web/, "/" separated: "themes/default.css"
  const unsigned char* data;
  std::size_t size;
};

struct AssetTable {
  const Asset* assets = nullptr;
  std::size_t count = 0;
  const Asset* find(std::string_view path) const;
};

// Every file under overlay/web/ at build time.
const AssetTable& builtInAssets();

// The content type for a file name's extension.
std::string contentTypeFor(std::string_view path);

// Decodes %XX escapes of a URL path. Nothing on malformed escapes or an
// escaped NUL.
std::optional<std::string> percentDecode(std::string_view text);

// True for a relative "/"-separated path of plain names: no empty, "." or ".."
// component, no backslash, colon or control character.
bool safeRelativePath(std::string_view path);

struct FoundFile {
  std::string contentType;
  std::string_view body;                     // valid while `owner` lives; built-in bytes always are
  std::shared_ptr<const std::string> owner;  // a folder file's copy, shared by every client sent it
  bool busy = false;  // the file exists, but the memory for files is held by copies still being sent
};

// How much of the folder's files is kept in memory.
struct FileLimits {
  std::size_t largestFile = 32u << 20;  // a larger file is not a web file: not served
  std::size_t memory = 64u << 20;       // every copy alive, kept or still being sent
};

class AssetResolver {
 public:
  // `folder` empty: built-in files only. False in *ok (with a message in
  // *error) when the folder cannot be used.
  AssetResolver(const AssetTable& builtIn, const std::string& folder, bool* ok, std::string* error,
                FileLimits limits = FileLimits());

  bool hasFolder() const { return !folder_.empty(); }

  // A file for GET /static/PATH (PATH decoded): the folder's file when one
  // exists inside the folder, else the built-in one. A theme that exists
  // nowhere gets the built-in default theme. With a folder this touches the
  // disk: call it off the I/O thread. A folder file is read once into a copy
  // that every request shares, and read again when it changes.
  std::optional<FoundFile> staticFile(std::string_view path) const;
  // A built-in page: "index.html", "overlay/battle.html".
  std::optional<FoundFile> page(std::string_view path) const;

  // The bytes of folder files in memory now.
  std::size_t fileMemory() const { return *liveBytes_; }

 private:
  struct Cached {
    std::shared_ptr<const std::string> bytes;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::uint64_t lastUse = 0;
  };

  std::optional<FoundFile> fromFolder(std::string_view path) const;
  std::optional<FoundFile> builtIn(std::string_view path) const;
  // Drops copies no request holds, least recently used first, until `size`
  // more bytes fit; false when they do not.
  bool makeRoom(std::size_t size) const;

  const AssetTable& table_;
  std::filesystem::path folder_;  // canonical, empty without a folder
  FileLimits limits_;
  mutable std::mutex mutex_;
  mutable std::map<std::filesystem::path, Cached> cache_;
  mutable std::uint64_t uses_ = 0;
  // Shared with each copy's deleter, which may run after the resolver is gone.
  std::shared_ptr<std::atomic<std::size_t>> liveBytes_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace overlay
