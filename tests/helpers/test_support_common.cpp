// The parts of the test helpers that need no operating system: files through
// the standard library, host records built in code, and the text view of a
// segment. Shared by the Linux and the Windows builds of the tests.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helpers/test_support.h"

namespace testing_support {

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& posixPath, const std::string& bytes) {
  std::filesystem::path path(posixPath);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& posixPath) { return std::filesystem::exists(posixPath); }

std::string unescapeTranscriptText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string readSegmentText(const std::string& name) {
  std::string bytes = readSegment(name);
  return bytes.substr(0, bytes.find('\0'));
}

ScoringUpdate::ScoringUpdate() {
  std::memset(&scoring, 0, sizeof scoring);
  std::snprintf(scoring.trackName, sizeof scoring.trackName, "%s", "Test Ring");
  scoring.sessionType = 7;
  scoring.maxLaps = 50;
  scoring.lapLength = 4000.0f;
  scoring.sessionEndTime = 3600.0f;
}

HostVehicleScoring& ScoringUpdate::addCar(const char* driverName, const char* vehicleName, int place) {
  HostVehicleScoring car;
  std::memset(&car, 0, sizeof car);
  std::snprintf(car.driverName, sizeof car.driverName, "%s", driverName);
  std::snprintf(car.vehicleName, sizeof car.vehicleName, "%s", vehicleName);
  car.place = static_cast<std::uint8_t>(place);
  car.sector = 1;
  cars.push_back(car);
  return cars.back();
}

const HostScoring& ScoringUpdate::record() {
  scoring.vehicleCount = static_cast<std::int32_t>(cars.size());
  scoring.vehicles = cars.empty() ? nullptr : cars.data();
  return scoring;
}

HostTelemetry makeTelemetry() {
  HostTelemetry telemetry;
  std::memset(&telemetry, 0, sizeof telemetry);
  return telemetry;
}

}  // namespace testing_support
