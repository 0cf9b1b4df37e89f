// Internals shared by the POSIX stand-ins.
#pragma once

#include <cstdint>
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

// Copies `size` bytes at `offset` of the object behind `fd` (a segment
// another process can shrink) into `out`: false when it ends before them.
bool readDescriptorBytes(int fd, std::uint32_t offset, void* out, std::uint32_t size);
// Writes them, only where the object still holds them: a write past the end
// would grow a shrunk object into a sparse one of another size. The size is
// checked just before the write, so a cut in between can still grow it up to
// offset + size (zeros before the bytes written).
bool writeDescriptorBytesWithin(int fd, std::uint32_t offset, const void* bytes, std::uint32_t size);

}  // namespace posix
}  // namespace platform
