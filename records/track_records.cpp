#include "records/track_records.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ini/ini_file.h"
#include "recorder/inputs.h"
#include "state/field_queries.h"
#include "text/file_names.h"
#include "text/text.h"

namespace velmora {

namespace {

const char kEventsFolder[] = ".\\Plugins\\Velmora\\Events\\";
const char kSection[] = "FastLap";

// Decimal text as the record file holds it: blanks, a sign, digits with an
// optional point and exponent. Anything else (also "nan", "inf" and hex, which
// strtod would take) and values beyond a float read as 0.
float readNumber(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  std::size_t start = i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++digits;
  if (i < value.size() && value[i] == '.') {
    ++i;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0.0f;
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    std::size_t exponent = i + 1;
    if (exponent < value.size() && (value[exponent] == '+' || value[exponent] == '-')) ++exponent;
    if (exponent < value.size() && std::isdigit(static_cast<unsigned char>(value[exponent]))) {
      i = exponent;
      while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
    }
  }
  double number = std::strtod(value.substr(start, i - start).c_str(), nullptr);
  if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) return 0.0f;
  return static_cast<float>(number);
}

// The record file read once: the values of its keys as getValue gives them
// (the first record of the section with that key; empty when none or when
// the file cannot be read).
class RecordFile {
 public:
  explicit RecordFile(const std::string& path) {
    if (!IniFile::loadRecords(path, records_)) records_.clear();
  }
  std::string value(const char* key) const {
    for (const IniRecord& record : records_) {
      if (record.section == kSection && record.key == key) return record.value;
    }
    return std::string();
  }
  float number(const char* key) const { return readNumber(value(key)); }

 private:
  std::vector<IniRecord> records_;
};

void setTrackRecordFromFile(RecordsAccess state) {
  ++state.own.recordLoadCount;
  DriverEntry& record = state.own.trackRecord;
  text::copy(record.driverName, sizeof record.driverName, state.own.recordHolderName.c_str());
  record.bestLap = state.own.recordBestTime;
  record.bestSector1 = state.own.recordSector1Time;
  record.bestSector2 = state.own.recordSector2Split;
  record.lineTopSpeed[0] = state.own.recordSpeed1;
  record.lineTopSpeed[1] = state.own.recordSpeed2;
  record.lineTopSpeed[2] = state.own.recordSpeed3;
  record.slot = 2;
}

void writeNumber(const std::string& key, float value, const std::string& path) {
  char text[64];
  text::format(text, sizeof text, "%.3f", static_cast<double>(value));
  IniFile::setValue(key, text, kSection, path);
}

DriverEntry notFoundEntry() {
  DriverEntry entry = freshDriverEntry();
  entry.driverName[0] = 'N';
  entry.laps = -1;
  entry.slot = -1;
  return entry;
}

// The place-1 car at the session's end, found by its names in the driver list.
DriverEntry leaderRecord(const BroadcastState& state) {
  const PlaceEntry& leader = state.placeTable[1];
  char driverName[sizeof leader.driverName + 1];
  char vehicleName[sizeof leader.vehicleName + 1];
  text::copyMember(driverName, sizeof driverName, leader.driverName, sizeof leader.driverName);
  text::copyMember(vehicleName, sizeof vehicleName, leader.vehicleName, sizeof leader.vehicleName);
  return findFocusRecord(state, driverName, vehicleName);
}

bool beatsRecord(const DriverEntry& candidate, float recordBestTime) {
  if (!(candidate.bestLap > 0.0f) || candidate.bestLap == kNoTime) return false;
  return recordBestTime > candidate.bestLap || recordBestTime == 0.0f;
}

}  // namespace

void loadTrackRecords(RecordsAccess state, const std::string& modName, const std::string& trackName) {
  // Both names come from outside; made safe, each stays one part of a file
  // name inside the Events folder.
  state.own.recordFilePath = std::string(kEventsFolder) + text::safeFileNamePart(modName) + "." +
                         text::safeFileNamePart(trackName) + ".eve";
  state.own.recordModName = modName;
  state.own.recordTrackName = trackName;

  const RecordFile file(state.own.recordFilePath);
  state.own.recordBestTime = file.number("BestTime");
  state.own.recordHolderName = "*" + file.value("DriverName");
  state.own.recordSector1Time = file.number("s1");
  state.own.recordSector2Split = file.number("s2");
  state.own.recordSpeed1 = file.number("sp0");
  state.own.recordSpeed2 = file.number("sp1");
  state.own.recordSpeed3 = file.number("sp2");
  setTrackRecordFromFile(state);
}

void reuseTrackRecords(RecordsAccess state) { setTrackRecordFromFile(state); }

void saveTrackRecords(RecordsAccess state) {
  DriverEntry candidate = state.all.saveMode == 0 ? findPlayerRecord(state) : leaderRecord(state);
  if (candidate.slot == -1) return;
  if (!beatsRecord(candidate, state.own.recordBestTime)) return;

  state.own.recordBestTime = candidate.bestLap;
  state.own.recordSector1Time = candidate.bestSector1;
  state.own.recordSector2Split = candidate.bestSector2;
  state.own.recordSpeed1 = candidate.lineTopSpeed[0];
  state.own.recordSpeed2 = candidate.lineTopSpeed[1];
  state.own.recordSpeed3 = candidate.lineTopSpeed[2];
  state.own.recordHolderName.assign(candidate.driverName,
                                text::boundedLength(candidate.driverName, sizeof candidate.driverName));

  // The keys are set one by one, and setting a key needs the file to exist.
  const std::string& path = state.own.recordFilePath;
  std::FILE* file = inputs::openFile(path.c_str(), "w");
  if (!file) return;
  std::fclose(file);

  writeNumber("s0", state.own.recordBestTime - state.own.recordSector2Split, path);
  writeNumber("s1", state.own.recordSector1Time, path);
  writeNumber("s2", state.own.recordSector2Split, path);
  writeNumber("sp0", state.own.recordSpeed1, path);
  writeNumber("sp1", state.own.recordSpeed2, path);
  writeNumber("sp2", state.own.recordSpeed3, path);
  writeNumber("BestTime", state.own.recordBestTime, path);
  // Brackets in a name would read back as a section line.
  state.own.recordHolderName = replaceAll(replaceAll(state.own.recordHolderName, "[", " "), "]", " ");
  IniFile::setValue("DriverName", state.own.recordHolderName, kSection, path);
}

DriverEntry findPlayerRecord(const BroadcastState& state) {
  for (const DriverEntry& entry : state.drivers) {
    if (entry.isPlayer) return entry;
  }
  return notFoundEntry();
}

}  // namespace velmora
