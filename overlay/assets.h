// The web files: built into the binary, and optionally a folder of the
// user's own that is looked in first for /static/ files.
#pragma once

#include <cstddef>
#include <filesystem>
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
  std::string body;
};

class AssetResolver {
 public:
  // `folder` empty: built-in files only. False in *ok (with a message in
  // *error) when the folder cannot be used.
  AssetResolver(const AssetTable& builtIn, const std::string& folder, bool* ok, std::string* error);

  // A file for GET /static/PATH (PATH decoded): the folder's file when one
  // exists inside the folder, else the built-in one. A theme that exists
  // nowhere gets the built-in default theme.
  std::optional<FoundFile> staticFile(std::string_view path) const;
  // A built-in page: "index.html", "overlay/battle.html".
  std::optional<FoundFile> page(std::string_view path) const;

 private:
  std::optional<FoundFile> fromFolder(std::string_view path) const;
  std::optional<FoundFile> builtIn(std::string_view path) const;

  const AssetTable& table_;
  std::filesystem::path folder_;  // canonical, empty without a folder
};

}  // namespace overlay
