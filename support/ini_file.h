// Sectioned key files: the settings file and the track record files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

struct IniRecord {
  std::string comments;      // comment lines above the record, each with its line feed
  char commentMarker = ' ';  // ' ' active; '#' or ';' commented out
  std::string section;
  std::string key;           // empty for a section record
  std::string value;
};

class CIniFile {
 public:
  virtual ~CIniFile() = default;

  static bool LoadRecords(const std::string& fileName, std::vector<IniRecord>& records);
  // The records of a file's characters as LoadRecords reads them; false for
  // text over the size a file may have.
  static bool ParseRecords(const std::string& text, std::vector<IniRecord>& records);
  static bool SaveRecords(const std::string& fileName, const std::vector<IniRecord>& records);
  static bool HasSection(const std::string& section, const std::string& fileName);
  static bool HasRecord(const std::string& key, const std::string& section, const std::string& fileName);
  static std::vector<IniRecord> FindRecord(const std::string& key, const std::string& section,
                                           const std::string& fileName);
  static std::string GetValue(const std::string& key, const std::string& section,
                              const std::string& fileName);
  // GetValue over records already read: the value of the first matching record.
  static std::string ValueIn(const std::vector<IniRecord>& records, const std::string& key,
                             const std::string& section);
  static bool SetValue(const std::string& key, const std::string& value, const std::string& section,
                       const std::string& fileName);
};

void TrimText(std::string& text);
// A key file's characters, read as text (CR LF as LF); false when the file
// cannot be opened or is over the size a key file may have.
bool ReadTextFile(const char* path, std::string& text);
bool ReadWholeFile(const char* path, char* buffer, std::size_t capacity);
void WriteWholeFile(const char* path, const char* text);
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace velmora
