// The operator's side of the state as data: key bindings, the latches of the
// keys served besides them, the camera step asked of the host, and the
// player's driver profiles. control/ acts on them.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

struct Hotkey {
  char name[32];          // the settings key the binding was loaded from
  std::int32_t altFlag;   // <0 Left Alt must be held, 0 key alone, >0 never fires
  char keyText[4];        // only the first character names the key
  std::int32_t latch;     // 0 armed, >0 fired and waiting for release
};

// Indexes of BroadcastState.hotkeys, in settings order.
enum HotkeyIndex {
  kHotkeyActivation = 0,
  kHotkeyAutoMode = 1,
  kHotkeyFastest = 2,
  kHotkeyGMChange = 3,
  kHotkeyMonitorToggle = 4,
  kHotkeyMonitorMode = 5,
  kHotkeyBack = 6,
  kHotkeyPit = 7,
  kHotkeyStanding = 8,
  kHotkeyLastLap = 9,
  kHotkeyFastSect = 10,
  kHotkeyCount = 11
};

// Latches of the keys the poll serves besides the bindings: 0 armed, >0
// fired and waiting for the key to go up.
struct KeyLatches {
  std::int32_t divide = 0;
  std::int32_t multiply = 0;
  std::int32_t arrowUp = 0;
  std::int32_t arrowDown = 0;
};

// Camera steps asked of the host.
enum CameraRequest { kCameraNone = 0, kCameraNext = 1, kCameraPrev = -1, kCameraMine = 2 };

struct PlayerProfileEntry {
  char profileName[32];   // file name without ".plr"
  char folderName[255];   // folder under .\UserData\ holding the file
};

struct PlayerProfile {
  std::string profileGameDescription;  // the mod name
  std::string profileVehicleFile;
};

constexpr int kMaxPlayerProfiles = 20;

// Caption kinds the operator keys and the race start use.
constexpr int kCaptionStanding = 0;
constexpr int kCaptionPit = -2;
constexpr int kCaptionQualifying = -1;
constexpr int kCaptionLastLap = 1;
constexpr int kCaptionFastest = 2;
constexpr int kCaptionSpeedFinishLine = 100;
constexpr int kCaptionSpeedSector1 = 101;
constexpr int kCaptionSpeedSector2 = 102;

}  // namespace velmora
