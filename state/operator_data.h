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

// The captions the operator's keys, the director's commands and the race
// start put on air. A sector caption is the finish line's kind plus the
// focus car's sector number as the host gave it, so kinds past the named
// ones occur: each lists as captionListOf says.
enum class CaptionKind : std::int32_t {
  kPitStops = -2,
  kQualifying = -1,
  kRunningOrder = 0,
  kLastLaps = 1,
  kFastestLaps = 2,
  kSpeedFinishLine = 100,
  kSpeedSector1 = 101,
  kSpeedSector2 = 102,
};

// What a caption lists, row by row.
enum class CaptionList {
  kRunningOrder,  // by place, with the gap
  kPitStops,      // by place, with the pit stops
  kLastLaps,      // by place, with the last lap
  kQualifying,    // by place, with the best lap
  kFastestLaps,   // by best lap
  kSpeeds,        // by top speed at a timing line
};

// The named kinds list as their names say; of the others, those above 99
// list speeds, 3 to 99 the fastest laps, -100 and below the last laps, and
// -99 to -3 the qualifying times.
constexpr CaptionList captionListOf(CaptionKind kind) {
  const std::int32_t k = static_cast<std::int32_t>(kind);
  if (k >= static_cast<std::int32_t>(CaptionKind::kSpeedFinishLine)) return CaptionList::kSpeeds;
  if (k >= static_cast<std::int32_t>(CaptionKind::kFastestLaps)) return CaptionList::kFastestLaps;
  if (kind == CaptionKind::kRunningOrder) return CaptionList::kRunningOrder;
  if (kind == CaptionKind::kPitStops) return CaptionList::kPitStops;
  if (kind == CaptionKind::kLastLaps || k <= -100) return CaptionList::kLastLaps;
  return CaptionList::kQualifying;
}

// The timing line a speed caption ranks by: 0 the finish line, 1 and 2 the
// sector lines; -1 for a kind that names no line.
constexpr int speedLineOf(CaptionKind kind) {
  const std::int32_t k = static_cast<std::int32_t>(kind);
  const std::int32_t first = static_cast<std::int32_t>(CaptionKind::kSpeedFinishLine);
  return k >= first && k <= static_cast<std::int32_t>(CaptionKind::kSpeedSector2) ? k - first : -1;
}

}  // namespace velmora
