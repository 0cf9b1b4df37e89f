// The four functions the host looks up after loading the library.
#include "host_api/export.h"
#include "host/plugin.h"

VELMORA_EXPORT const char* GetPluginName() { return velmora::kPluginBanner; }
VELMORA_EXPORT unsigned GetPluginVersion() { return 1; }
VELMORA_EXPORT unsigned GetPluginObjectCount() { return 1; }
VELMORA_EXPORT PluginObjectInfo* GetPluginObjectInfo(unsigned index) {
  return index == 0 ? &velmora::gPluginInfo : nullptr;
}
