#include "ini/ini_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "recorder/inputs.h"

namespace velmora {

namespace {

// Hand-edited files may hold anything. Only the first this many characters
// of a line are read; the rest of a longer line, up to its line feed, is
// passed over. A file longer than kMaxFileCharacters is not read at all (the
// read fails as for a missing file), so that a write-back never drops the
// part of a file that was not read.
constexpr std::size_t kMaxLineCharacters = 4096;
constexpr std::size_t kMaxFileCharacters = 1024 * 1024;

const char* const kTrimmed = " \t\n\r";

bool isCommentStart(char c) { return c == '#' || c == ';'; }

// One line of a sectioned key file, turned into at most one record. Comment
// lines gather in `pending` until the record they stand above.
void parseLine(std::string& line, std::string& pending, std::string& currentSection,
               std::vector<IniRecord>& records) {
  trimText(line);
  if (line.empty()) return;

  IniRecord record;
  record.commentMarker = ' ';
  if (isCommentStart(line[0])) {
    if (line.find_first_of("[=") == std::string::npos) {
      pending += line;
      pending += '\n';
      return;
    }
    record.commentMarker = line[0];
    line.erase(0, 1);
    trimText(line);
  }

  // A section line: its first character goes, and it is cut at the first "]".
  // An opening bracket with no closing one after it (a value holding "[")
  // leaves the line to be read as a key line or a plain line.
  if (line.find('[') != std::string::npos) {
    std::size_t close = line.find(']', 1);
    if (close != std::string::npos) {
      line = line.substr(1, close - 1);
      record.comments = std::move(pending);
      pending.clear();
      record.section = line;
      currentSection = line;
    }
  }

  std::size_t equals = line.find('=');
  if (equals != std::string::npos) {
    record.comments += pending;
    pending.clear();
    record.section = currentSection;
    record.key = line.substr(0, equals);
    record.value = line.substr(equals + 1);
  }

  if (pending.empty()) records.push_back(std::move(record));
}

// The records of a file's characters, as read from it: lines end at a line
// feed, and a last line with no line feed is the end of the file.
std::vector<IniRecord> parseText(const std::string& text) {
  std::vector<IniRecord> read;
  std::string pending;
  std::string currentSection;
  std::string line;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    // Only the first kMaxLineCharacters of a longer line are read.
    line.assign(text, start, std::min(end - start, kMaxLineCharacters));
    parseLine(line, pending, currentSection, read);
    start = end + 1;
  }
  return read;
}

bool matches(const IniRecord& record, const std::string& key, const std::string& section) {
  return record.section == section && record.key == key;
}

IniRecord activeRecord(const std::string& section, const std::string& key, const std::string& value) {
  IniRecord record;
  record.commentMarker = ' ';
  record.section = section;
  record.key = key;
  record.value = value;
  return record;
}

void writeText(std::FILE* file, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file);
}

void traceReplacement(const std::string& text) {
  std::fputs("\n#: ", stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The index of `pattern` in `text` at or after `from`, or npos.
std::size_t findFrom(const std::string& text, const std::string& pattern, std::size_t from) {
  if (pattern.empty()) return std::string::npos;
  return text.find(pattern, from);
}

}  // namespace

// ---------------------------------------------------------------- IniFile

bool readTextFile(const char* path, std::string& text) {
  std::FILE* file = inputs::openFile(path, "r");
  if (!file) return false;
  // Text mode turns at most two bytes into one character: a file of more than
  // twice the limit on disk is over it, and is turned away without reading it
  // (every key lookup reads the file again).
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) > static_cast<long>(2 * kMaxFileCharacters) ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return false;
  }
  std::string read;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    read.append(chunk, got);
    if (read.size() > kMaxFileCharacters) break;
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || read.size() > kMaxFileCharacters) return false;
  text = std::move(read);
  return true;
}


bool IniFile::loadRecords(const std::string& fileName, std::vector<IniRecord>& records) {
  std::string text;
  if (!readTextFile(fileName.c_str(), text)) return false;
  return parseRecords(text, records);
}

bool IniFile::parseRecords(const std::string& text, std::vector<IniRecord>& records) {
  if (text.size() > kMaxFileCharacters) return false;
  records = parseText(text);
  return true;
}

bool IniFile::saveRecords(const std::string& fileName, const std::vector<IniRecord>& records) {
  std::FILE* file = inputs::openFile(fileName.c_str(), "w");
  if (!file) return false;
  for (const IniRecord& record : records) {
    writeText(file, record.comments);
    std::fputc(record.commentMarker, file);
    if (record.key.empty()) {
      std::fputc('[', file);
      writeText(file, record.section);
      std::fputc(']', file);
    } else {
      writeText(file, record.key);
      std::fputc('=', file);
      writeText(file, record.value);
    }
    std::fputc('\n', file);
    std::fflush(file);
  }
  std::fclose(file);
  return true;
}

bool IniFile::hasSection(const std::string& section, const std::string& fileName) {
  std::vector<IniRecord> records;
  if (!loadRecords(fileName, records)) return false;
  for (const IniRecord& record : records) {
    if (record.section == section) return true;
  }
  return false;
}

bool IniFile::hasRecord(const std::string& key, const std::string& section, const std::string& fileName) {
  return !findRecord(key, section, fileName).empty();
}

std::vector<IniRecord> IniFile::findRecord(const std::string& key, const std::string& section,
                                           const std::string& fileName) {
  std::vector<IniRecord> records;
  if (!loadRecords(fileName, records)) return {};
  for (const IniRecord& record : records) {
    if (matches(record, key, section)) return {record};
  }
  return {};
}

std::string IniFile::getValue(const std::string& key, const std::string& section,
                              const std::string& fileName) {
  std::vector<IniRecord> found = findRecord(key, section, fileName);
  return found.empty() ? std::string() : found.front().value;
}

std::string IniFile::valueIn(const std::vector<IniRecord>& records, const std::string& key,
                             const std::string& section) {
  for (const IniRecord& record : records) {
    if (matches(record, key, section)) return record.value;
  }
  return std::string();
}

bool IniFile::setValue(const std::string& key, const std::string& value, const std::string& section,
                       const std::string& fileName) {
  std::vector<IniRecord> records;
  if (!loadRecords(fileName, records)) return false;  // never creates a file

  // The section and the key are looked up in the list just read, so the
  // file is judged as it was when it was read.
  std::size_t firstOfSection = records.size();
  std::size_t match = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (firstOfSection == records.size() && records[i].section == section) firstOfSection = i;
    if (matches(records[i], key, section)) {
      match = i;
      break;
    }
  }

  if (firstOfSection == records.size()) {
    records.push_back(activeRecord(section, std::string(), std::string()));
    records.push_back(activeRecord(section, key, value));
  } else if (match == records.size()) {
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(firstOfSection) + 1,
                   activeRecord(section, key, value));
  } else {
    records[match].value = value;
  }
  return saveRecords(fileName, records);
}

// ---------------------------------------------------------------- text helpers

void trimText(std::string& text) {
  std::size_t first = text.find_first_not_of(kTrimmed);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  std::size_t last = text.find_last_not_of(kTrimmed);
  text = text.substr(first, last - first + 1);
}

bool readWholeFile(const char* path, char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  std::FILE* file = inputs::openFile(path, "r");
  if (!file) return false;
  // A file longer than the buffer is cut to what the buffer holds.
  std::size_t length = std::fread(buffer, 1, capacity - 1, file);
  buffer[length] = '\0';
  std::fclose(file);
  return true;
}

void writeWholeFile(const char* path, const char* text) {
  std::FILE* file = inputs::openFile(path, "w");
  if (!file) return;
  if (text) std::fputs(text, file);
  std::fclose(file);
}

std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& replacement) {
  std::string working = text;
  std::size_t at = findFrom(working, pattern, 0);
  if (at == std::string::npos) return working;

  if (replacement.size() < pattern.size()) {
    // The first occurrence is replaced until none is left; every step
    // shortens the text, so this ends. A new occurrence can start no earlier
    // than pattern-length - 1 characters before the replaced one.
    while (at != std::string::npos) {
      working.replace(at, pattern.size(), replacement);
      traceReplacement(working);
      std::size_t back = pattern.size() - 1;
      at = findFrom(working, pattern, at > back ? at - back : 0);
    }
    return working;
  }

  // A replacement as long as the pattern or longer may hold the pattern
  // itself: each occurrence of the original text is replaced once, left to
  // right, and replaced text is not searched again.
  std::string done;
  std::size_t from = 0;
  while (at != std::string::npos) {
    done.append(working, from, at - from);
    done += replacement;
    from = at + pattern.size();
    traceReplacement(done + working.substr(from));
    at = findFrom(working, pattern, from);
  }
  done.append(working, from, std::string::npos);
  return done;
}

}  // namespace velmora
