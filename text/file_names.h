// Names from outside (a mod name, a track name) that become part of a file
// name inside one of the plug-in's folders.
#pragma once

#include <string>

namespace velmora::text {

// The name with every character that a Windows file name cannot hold
// replaced by "_": the characters < > : " / | ? *, the backslash and the
// control characters 1 to 31 (and a zero byte). The result then names a file
// in the folder it is put in and nothing else: no separator to climb out
// with, no drive colon, no stream suffix, no wildcard. Other names come back
// unchanged.
std::string safeFileNamePart(const std::string& name);

}  // namespace velmora::text
