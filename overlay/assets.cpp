/*
 * Finds the bytes and content type of a web file, in the user's folder or in the table built into
 * the binary. A static path is checked for form, looked up in the folder, then in the table, and a
 * theme found in neither ends at the default theme; a page comes from the table alone. Folder
 * files are kept as shared copies in a cache under mutex_, while liveBytes_ counts the copies
 * still alive, those the cache has dropped included. URL paths must be decoded before they come
 * in, since the form check takes "%2e%2e" for a plain name.
 */
#include "overlay/assets.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace overlay {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when `path` lies inside `folder` (both canonical), component by component.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    // Whole components are compared, so /srv/web2 is not taken for a part of /srv/web, as a text
    // prefix would be.
    if (p == path.end() || *f != *p) return false;
  }
  // The folder itself is not inside: something must be left after its last component.
  return p != path.end();
}

}  // namespace

const Asset* AssetTable::find(std::string_view path) const {
  for (std::size_t i = 0; i < count; ++i) {
    if (path == assets[i].path) return &assets[i];
  }
  return nullptr;
}

std::string contentTypeFor(std::string_view path) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},   {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".woff2", "font/woff2"},                {".woff", "font/woff"},
      {".ttf", "font/ttf"},                    {".otf", "font/otf"},
      {".svg", "image/svg+xml"},               {".png", "image/png"},
      {".jpg", "image/jpeg"},                  {".webp", "image/webp"},
      {".txt", "text/plain; charset=utf-8"},    {".ico", "image/x-icon"},
  };
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    // Only the text from the last dot counts: "app.min.JS" is looked up as ".js". Entries in the
    // table must be lower case to match.
    std::string extension(path.substr(dot));
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& entry : kTypes) {
      if (extension == entry.extension) return entry.type;
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two digits must follow. "%4" at the end has i + 2 equal to the size and is refused; "%41"
      // just fits and gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      if (c == '\0') return std::nullopt;
      i += 2;
    }
    decoded.push_back(c);
  }
  return decoded;
}

bool safeRelativePath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  // The loop also runs with start equal to the size, so "a/" yields an empty last part and is
  // refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f || c == '\\' || c == ':') return false;
    }
    start = end + 1;
  }
  return true;
}

AssetResolver::AssetResolver(const AssetTable& builtIn, const std::string& folder, bool* ok, std::string* error,
                             FileLimits limits)
    : table_(builtIn), limits_(limits) {
  *ok = true;
  if (folder.empty()) return;
  std::error_code code;
  std::filesystem::path canonical = std::filesystem::canonical(folder, code);
  // folder_ is set only after this test, so a resolver that reports failure has no folder and
  // finds built-in files alone.
  if (code || !std::filesystem::is_directory(canonical, code)) {
    *ok = false;
    *error = "--assets " + folder + " is not a folder";
    return;
  }
  folder_ = canonical;
}

std::optional<FoundFile> AssetResolver::builtIn(std::string_view path) const {
  const Asset* asset = table_.find(path);
  if (!asset) return std::nullopt;
  FoundFile found;
  found.contentType = contentTypeFor(path);
  found.body = std::string_view(reinterpret_cast<const char*>(asset->data), asset->size);
  return found;
}

bool AssetResolver::makeRoom(std::size_t size) const {
  while (*liveBytes_ + size > limits_.memory) {
    auto unused = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      // A count of one means only the cache holds the copy. New holders take theirs under mutex_,
      // which the caller has locked, so the count cannot rise before the erase.
      if (it->second.bytes.use_count() == 1 && (unused == cache_.end() || it->second.lastUse < unused->second.lastUse)) {
        unused = it;
      }
    }
    if (unused == cache_.end()) return false;
    // Erasing runs the copy's deleter, which lowers *liveBytes_ and lets the loop end. With 60 MB
    // alive, 10 MB asked and a limit of 64 MB, dropping one 8 MB copy is enough.
    cache_.erase(unused);
  }
  return true;
}

std::optional<FoundFile> AssetResolver::fromFolder(std::string_view path) const {
  if (folder_.empty()) return std::nullopt;
  std::error_code code;
  std::filesystem::path candidate = folder_ / std::filesystem::u8path(path.begin(), path.end());
  // Symbolic links are followed and the result must still be inside the folder.
  std::filesystem::path resolved = std::filesystem::canonical(candidate, code);
  if (code || !inside(folder_, resolved)) return std::nullopt;
  if (!std::filesystem::is_regular_file(resolved, code) || code) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(resolved, code);
  if (code || size > limits_.largestFile) return std::nullopt;
  std::filesystem::file_time_type modified = std::filesystem::last_write_time(resolved, code);
  if (code) return std::nullopt;

  FoundFile found;
  found.contentType = contentTypeFor(path);
  // The lock is held through the read, so requests that arrive together for a new file cause one
  // read and share one copy.
  std::lock_guard<std::mutex> lock(mutex_);
  auto cached = cache_.find(resolved);
  if (cached != cache_.end() && (cached->second.size != size || cached->second.modified != modified)) {
    // Edited since: requests still sending the old copy keep it.
    cache_.erase(cached);
    cached = cache_.end();
  }
  if (cached == cache_.end()) {
    // An edited file's old copy still counts here while it is being sent. A busy result has no
    // body, and staticFile passes it on rather than answer with the built-in file.
    if (!makeRoom(static_cast<std::size_t>(size))) {
      found.busy = true;
      return found;
    }
    auto bytes = std::make_unique<std::string>();
    std::ifstream file(resolved, std::ios::binary);
    if (!file) return std::nullopt;
    bytes->resize(static_cast<std::size_t>(size));
    file.read(&(*bytes)[0], static_cast<std::streamsize>(size));
    // A file that shrank while read is sent as far as it was read; one that grew, as it was.
    bytes->resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return std::nullopt;
    // The bytes really read are counted, and the deleter gives back the same number, whatever size
    // the disk reported.
    std::size_t held = bytes->size();
    *liveBytes_ += held;
    std::shared_ptr<std::atomic<std::size_t>> live = liveBytes_;
    Cached entry;
    entry.bytes = std::shared_ptr<const std::string>(bytes.release(), [live, held](const std::string* copy) {
      *live -= held;
      delete copy;
    });
    // The size and time from before the read are stored, because the next request compares them
    // with the disk's; a change during the read then shows as a difference.
    entry.size = size;
    entry.modified = modified;
    cached = cache_.emplace(resolved, std::move(entry)).first;
  }
  cached->second.lastUse = ++uses_;
  // Taking the owner raises the use count, which keeps makeRoom from dropping the copy while body
  // points into it.
  found.owner = cached->second.bytes;
  found.body = *found.owner;
  return found;
}

std::optional<FoundFile> AssetResolver::staticFile(std::string_view path) const {
  if (!safeRelativePath(path)) return std::nullopt;
  if (auto found = fromFolder(path)) return found;
  if (auto found = builtIn(path)) return found;
  // A theme always loads: an unknown style draws with the default theme (the
  // folder's own default first, as for any file).
  if (path.substr(0, 7) == "themes/" && path.size() > 11 && path.substr(path.size() - 4) == ".css" &&
      path.find('/', 7) == std::string_view::npos && path != "themes/default.css") {
    // "themes/" and ".css" make 11 characters, so a name of at least one more is needed. The
    // default's own path is excluded above, which ends the recursion after one step.
    return staticFile("themes/default.css");
  }
  return std::nullopt;
}

std::optional<FoundFile> AssetResolver::page(std::string_view path) const {
  if (!safeRelativePath(path)) return std::nullopt;
  // The folder is not consulted: an index.html of the user's own does not replace this page.
  return builtIn(path);
}

}  // namespace overlay
