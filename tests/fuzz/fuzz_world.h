// A scratch working folder for a fuzz process, laid out with the files the
// plug-in reads, so the file readers are reached too.
#pragma once

#include <string>

namespace fuzzing {

// Creates the folder once per process, makes it the working directory, and
// removes it at exit.
const std::string& fuzzWorkingDirectory();
// Lays the folder out afresh: files an earlier input wrote are gone.
void resetWorld();
// Writes bytes to a host-relative POSIX path inside the working folder.
void writeWorldFile(const std::string& path, const std::string& bytes);

}  // namespace fuzzing
