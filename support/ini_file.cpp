/*
 * Answers the key-file calls with fixed results and touches no file: loads, saves and lookups
 * report failure or come back empty, and the text replacers return their input unchanged.
 */
#include "support/ini_file.h"

// The vector stays as the caller passed it; it is not cleared.
bool CIniFile::LoadRecords(const std::string&, std::vector<IniRecord>&) { return false; }
bool CIniFile::SaveRecords(const std::string&, const std::vector<IniRecord>&) { return false; }
bool CIniFile::HasSection(const std::string&, const std::string&) { return false; }
bool CIniFile::HasRecord(const std::string&, const std::string&, const std::string&) { return false; }
std::vector<IniRecord> CIniFile::FindRecord(const std::string&, const std::string&, const std::string&) { return {}; }
std::string CIniFile::GetValue(const std::string&, const std::string&, const std::string&) { return {}; }
bool CIniFile::SetValue(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
void TrimText(std::string&) {}
// Nothing is put in the buffer, not even a terminating null, so the result must be tested before
// the buffer is read.
bool ReadWholeFile(const char*, char*, std::size_t) { return false; }
void WriteWholeFile(const char*, const char*) {}
int FindAfter(int, const std::string&, const std::string&) { return -1; }
std::string ReplaceFirst(const std::string& text, const std::string&, const std::string&) { return text; }
std::string ReplaceAll(const std::string& text, const std::string&, const std::string&) { return text; }
