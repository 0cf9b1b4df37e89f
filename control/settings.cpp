#include "control/settings.h"

#include "state/broadcast_state.h"

const char* const kSettingsFilePath = ".\\Plugins\\Velmora\\TvSetting.ini";

void LoadSettings(BroadcastState&) {}
void LoadHotkey(BroadcastState&, const char*, int) {}
