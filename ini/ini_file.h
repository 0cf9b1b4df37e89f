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

class IniFile {
 public:
  virtual ~IniFile() = default;

  static bool loadRecords(const std::string& fileName, std::vector<IniRecord>& records);
  // The records of a file's characters as loadRecords reads them; false for
  // text over the size a file may have.
  static bool parseRecords(const std::string& text, std::vector<IniRecord>& records);
  static bool saveRecords(const std::string& fileName, const std::vector<IniRecord>& records);
  static bool hasSection(const std::string& section, const std::string& fileName);
  static bool hasRecord(const std::string& key, const std::string& section, const std::string& fileName);
  static std::vector<IniRecord> findRecord(const std::string& key, const std::string& section,
                                           const std::string& fileName);
  static std::string getValue(const std::string& key, const std::string& section,
                              const std::string& fileName);
  // getValue over records already read: the value of the first matching record.
  static std::string valueIn(const std::vector<IniRecord>& records, const std::string& key,
                             const std::string& section);
  static bool setValue(const std::string& key, const std::string& value, const std::string& section,
                       const std::string& fileName);
};

void trimText(std::string& text);
// A key file's characters, read as text (CR LF as LF); false when the file
// cannot be opened or is over the size a key file may have.
bool readTextFile(const char* path, std::string& text);
bool readWholeFile(const char* path, char* buffer, std::size_t capacity);
void writeWholeFile(const char* path, const char* text);
std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

}  // namespace velmora
