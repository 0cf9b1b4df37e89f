// The host's working directory for a demo run: made fresh each run, because
// every path the plug-in opens is relative to it.
#pragma once

#include <string>
#include <vector>

namespace demo_folder {

// The file that marks a folder as one this program made (and may empty).
extern const char* const kMarkerName;

// Makes `path` an empty folder of this program's own, marked as such. An
// existing folder is emptied only when it is empty or carries the mark; the
// current folder (or one holding it) is never emptied. Answers false with a
// reason when it refuses or fails.
bool makeFresh(const std::string& path, std::string& error);

// Whether `path` is `folder` or lies inside it (both as they resolve on disk).
bool isInside(const std::string& path, const std::string& folder);

// Writes `text` to `path` (a path with "/" separators under the demo folder),
// making the folders on the way. Answers false when the file cannot be written.
bool writeFile(const std::string& path, const std::string& text);

// The whole file, or empty text when it cannot be read.
std::string readFile(const std::string& path);

// Moves every session recording (*.vrec) from the folder `from` into `to`
// (made when missing), so that the next fresh working folder does not take
// them with it; the lines of a Recording.log there are added to the one in
// `to`. Answers the paths of the recordings now in `to`; a recording that
// cannot be moved stays where it is, with a line in `errors`.
std::vector<std::string> keepRecordings(const std::string& from, const std::string& to, std::vector<std::string>& errors);

}  // namespace demo_folder
