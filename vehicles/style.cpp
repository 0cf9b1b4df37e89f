/*
 * Takes the graphic style name from the first line of the mod's own .tv file, or of default.tv
 * where that path does not exist.
 */
#include "vehicles/style.h"

#include <cstdio>

#include "recorder/inputs.h"
#include "state/broadcast_state.h"
#include "text/file_names.h"

namespace velmora {

namespace {

const char kStyleFolder[] = ".\\Plugins\\VELMORA\\";
const char kDefaultStyleFile[] = ".\\Plugins\\VELMORA\\default.tv";
const char kEmptyFileStyle[] = "NEW_F1_LIKE";
const char kNoFileStyle[] = "F1_OLD_STYLE";

}  // namespace

void selectStyle(VehiclesAccess state, const std::string& modName) {
  state.own.styleModName = modName;
  loadStyle(state);
}

void loadStyle(VehiclesAccess state) {
  std::string path = kStyleFolder + text::safeFileNamePart(state.own.styleModName) + ".tv";
  // A mod file that exists but cannot be opened ends in kNoFileStyle, not in the default file.
  if (!inputs::pathExists(path.c_str())) path = kDefaultStyleFile;
  std::FILE* file = inputs::openFile(path.c_str(), "r");
  if (!file) {
    state.own.styleName = kNoFileStyle;
    return;
  }
  // Only the first line counts; its line feed, if it has one, stays on it.
  char line[200];
  // At most 199 characters are kept; a blank first line gives "\n", not kEmptyFileStyle.
  state.own.styleName = std::fgets(line, sizeof line, file) ? line : kEmptyFileStyle;
  std::fclose(file);
}

}  // namespace velmora
