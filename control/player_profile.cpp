/*
 * Builds a table of driver profiles from the folders below the user data folder, looks drivers up
 * in it and reads two values out of a profile file. matchPlayerProfile fills the table through
 * scanPlayerProfiles and scanProfileFolder while it is empty, then leaves the match's name and
 * folder in the shared state. readPlayerProfile takes such a name and folder and stores what
 * readProfileFile returns. The table lives in the state and is only appended to here.
 */
#include "control/player_profile.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "recorder/inputs.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace velmora {

namespace {

const char* const kUserDataFolder = ".\\UserData\\";
const char* const kProfileExtension = ".plr";
constexpr std::size_t kProfileExtensionLength = 4;
// Profile lines are read in pieces of at most this many characters.
constexpr int kLineBufferSize = 200;

// Host folders under .\UserData\ that hold no driver profiles.
bool isReservedFolder(const char* name) {
  return std::strcmp(name, "Controller") == 0 || std::strcmp(name, "LOG") == 0 ||
         std::strcmp(name, "ScreenShots") == 0;
}

// The key must fill everything before the "=": "Vehicle File=" matches, "Vehicle File =" does not.
// `equals` has to point into `line`.
bool startsWithKey(const char* line, const char* equals, const char* key) {
  std::size_t keyLength = std::strlen(key);
  return static_cast<std::size_t>(equals - line) == keyLength && std::memcmp(line, key, keyLength) == 0;
}

// The mod name of a "Game Description" line: from past the "=" and the
// opening quote up to the first ".rfm", or without one, up to the closing
// quote and line feed.
std::string gameDescriptionValue(const char* line, const char* equals) {
  std::size_t length = std::strlen(line);
  // In Game Description="abc.rfm" the "=" is at 16, so the value starts at 18, ".rfm" is found at
  // 21 and the result is abc. The clamp below covers a line that ends right at the "=".
  std::size_t start = static_cast<std::size_t>(equals - line) + 2;
  if (start > length) start = length;
  std::size_t end;
  if (const char* extension = std::strstr(line, ".rfm")) {
    end = static_cast<std::size_t>(extension - line);
  } else {
    end = length >= 2 ? length - 2 : 0;
  }
  // Also catches a ".rfm" that stands before the value; the unsigned subtraction below would wrap
  // round.
  if (end <= start) return std::string();
  return std::string(line + start, end - start);
}

}  // namespace

void scanPlayerProfiles(ControlAccess state) {
  platform::FindEntry entry;
  std::string pattern = std::string(kUserDataFolder) + "*";
  platform::FindHandle search = inputs::findFirst(pattern.c_str(), &entry);
  if (!search) return;
  // Every entry is examined by name: "." and ".." (listed first) hold a dot
  // and are passed over with every other dotted name.
  do {
    char name[260];
    text::copyMember(name, sizeof name, entry.name, sizeof entry.name);
    // In a do-while loop `continue` still evaluates the condition, so the search moves on to the
    // next entry.
    if (std::strchr(name, '.')) continue;
    if (isReservedFolder(name)) continue;
    scanProfileFolder(state, name);
  } while (inputs::findNext(search, &entry));
  platform::findClose(search);
}

void scanProfileFolder(ControlAccess state, const char* folder) {
  if (!folder) return;
  platform::FindEntry entry;
  std::string pattern = std::string(kUserDataFolder) + folder + "\\*" + kProfileExtension;
  platform::FindHandle search = inputs::findFirst(pattern.c_str(), &entry);
  if (!search) return;
  do {
    // With the table full the search runs on to its end but stores nothing more. The test for a
    // negative count keeps the index below inside the array.
    if (state.own.playerProfileCount < 0 || state.own.playerProfileCount >= kMaxPlayerProfiles) continue;
    PlayerProfileEntry& profile = state.own.playerProfiles[state.own.playerProfileCount];
    std::size_t length = text::boundedLength(entry.name, sizeof entry.name);
    // "Ann.plr" has 7 characters and leaves "Ann". A name too long for the table is cut to leave
    // room for the terminator.
    length = length > kProfileExtensionLength ? length - kProfileExtensionLength : 0;
    if (length >= sizeof profile.profileName) length = sizeof profile.profileName - 1;
    std::memcpy(profile.profileName, entry.name, length);
    profile.profileName[length] = '\0';
    text::copy(profile.folderName, sizeof profile.folderName, folder);
    state.own.playerProfileCount += 1;
  } while (inputs::findNext(search, &entry));
  platform::findClose(search);
}

int matchPlayerProfile(ControlAccess state, const char* driverName) {
  // An empty table is scanned for again on each call; once it holds an entry, this function starts
  // no further scan.
  if (state.own.playerProfileCount == 0) scanPlayerProfiles(state);
  if (!driverName) return -1;
  int count = state.own.playerProfileCount;
  if (count > kMaxPlayerProfiles) count = kMaxPlayerProfiles;
  for (int i = 0; i < count; ++i) {
    const PlayerProfileEntry& profile = state.own.playerProfiles[i];
    // The comparison is exact, and with the same name in two folders the first one listed wins.
    // Without a match the previously matched name and folder stay in the state.
    if (std::strcmp(profile.profileName, driverName) != 0) continue;
    text::copy(state.own.matchedProfileName, sizeof state.own.matchedProfileName, driverName);
    text::copy(state.own.matchedProfileFolder, sizeof state.own.matchedProfileFolder, profile.folderName);
    return i;
  }
  return -1;
}

void readPlayerProfile(ControlAccess state, const char* name, const char* folder) {
  state.own.playerProfile = readProfileFile(name, folder);
}

PlayerProfile readProfileFile(const char* name, const char* folder) {
  PlayerProfile profile;
  if (!name || !folder) return profile;

  std::string folderPath = std::string(kUserDataFolder) + folder;
  if (!inputs::pathExists(folderPath.c_str())) return profile;
  std::string filePath = folderPath + "\\" + name + kProfileExtension;
  std::FILE* file = inputs::openFile(filePath.c_str(), "r");
  if (!file) return profile;

  char line[kLineBufferSize];
  while (std::fgets(line, sizeof line, file)) {
    const char* equals = std::strchr(line, '=');
    if (!equals) continue;
    if (startsWithKey(line, equals, "Vehicle File")) {
      profile.profileVehicleFile = equals + 1;  // quotes and line feed kept
    } else if (startsWithKey(line, equals, "Game Description")) {
      profile.profileGameDescription = gameDescriptionValue(line, equals);
      // Reading ends here, so a "Vehicle File" line counts only when it stands above this one.
      break;
    }
  }
  std::fclose(file);
  return profile;
}

}  // namespace velmora
