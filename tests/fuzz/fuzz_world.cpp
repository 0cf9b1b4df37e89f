/*
 * Gives a fuzz process a private folder of small settings, driver, vehicle and event files, and
 * makes it the working directory so that relative paths resolve there. One World object, built on
 * first use, owns the folder; the public functions all reach it through the same accessor, so any
 * of them may come first. A reset empties the folder and writes the same files again, and normal
 * process exit removes it.
 */
#include "fuzz/fuzz_world.h"
#include "wire/channels.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fuzzing {

namespace {

void writeUnder(const std::string& base, const std::string& path, const std::string& bytes) {
  std::filesystem::path full = std::filesystem::path(base) / path;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Memory-backed when the system has it: every host call writes trace files and
// every input lays the world out again, which a disk makes the slowest part.
std::filesystem::path baseFolder() {
  // A folder named in the environment is used as it stands and takes precedence over both
  // defaults.
  if (const char* chosen = std::getenv("VELMORA_FUZZ_DIR")) return chosen;
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct World {
  std::string path;
  World() {
    std::string templ = (baseFolder() / "velmora-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy of the
    // template.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) std::abort();
    path = buffer.data();
    std::filesystem::current_path(path);
    // The process id keeps fuzz processes that run side by side from using the same prefix.
    std::string prefix = "velmora-fuzz-" + std::to_string(getpid()) + "-";
    setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
    layOut();
  }
  // Puts back what a previous input may have written (record files, the flag
  // file, trace files), so every input meets the same world.
  void reset() {
    // Only the contents are deleted. The folder itself must stay, because it is the process's
    // current directory.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    layOut();
  }
  ~World() {
    std::error_code ignored;
    // The process steps out before deleting its own working directory. The error-code overloads
    // report failures without throwing, which a destructor must not do.
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(path, ignored);
  }
  // The files refer to each other: the driver file names the series and the vehicle file, and the
  // series name recurs in the .tv and .eve file names. Renaming one means changing the others, and
  // the key letters must match those in the host-call fuzzer's key table.
  void layOut() {
    auto writeWorldFile = [this](const std::string& file, const std::string& bytes) {
      writeUnder(path, file, bytes);
    };
    writeWorldFile("Plugins/Velmora/TvSetting.ini",
                   "[Setting]\r\nActivation=a\r\nFastest=f\r\nGMChange=g\r\nMonitorToggle=m\r\n"
                   "MonitorMode=n\r\nBack=b\r\nALT_Back=-1\r\nPit=p\r\nStanding=s\r\nLastLap=l\r\n"
                   "FastSect=x\r\nSaveMode=0\r\n");
    writeWorldFile("UserData/Lena Marsh/Lena Marsh.plr",
                   "[DRIVER]\r\nGame Description=\"Vortex Series.rfm\"\r\n"
                   "Vehicle File=\"GAMEDATA\\VEHICLES\\Vortex\\GT\\vortex_1.veh\"\r\n");
    writeWorldFile("GAMEDATA/VEHICLES/Vortex/GT/vortex_1.veh",
                   "Description=\"Vortex GT #1\"\r\nFullTeamName=\"Vortex Racing / Sponsor\"\r\n");
    writeWorldFile("GAMEDATA/VEHICLES/Vortex/GT/vortex_11.veh",
                   "Description=\"Vortex GT #11\"\r\nFullTeamName=\"Comet Works\"\r\n");
    writeWorldFile("Plugins/Velmora/Vortex Series.tv", "BROADCAST_A\r\n");
    writeWorldFile("Plugins/Velmora/Events/Vortex Series.Test Ring.eve",
                   "[FastLap]\r\ns1=28.100\r\ns2=58.200\r\nBestTime=83.400\r\nDriverName=Otto Brandt\r\n");
  }
};

World& world() {
  // Construction waits for the first call. An abort skips the destructor, so a crashing run leaves
  // its folder behind.
  static World instance;
  return instance;
}

}  // namespace

const std::string& fuzzWorkingDirectory() { return world().path; }

void resetWorld() { world().reset(); }

void writeWorldFile(const std::string& path, const std::string& bytes) {
  writeUnder(fuzzWorkingDirectory(), path, bytes);
}

}  // namespace fuzzing
