// Internals shared by the POSIX stand-ins.
#pragma once

#include <string>

namespace platform {
namespace posix {

// Turns a host-form path into a POSIX path, resolving each component without
// regard to case when the exact name does not exist. A component that does
// not exist at all keeps the given spelling.
std::string resolvePath(const char* hostPath);

// Compares two names in upper case (the order of an NTFS folder): negative,
// zero or positive as strcmp.
int compareIgnoringCase(const char* a, const char* b);

// Windows wildcard match ("*", "?"), without regard to letter case.
bool wildcardMatch(const char* pattern, const char* name);

}  // namespace posix
}  // namespace platform
