// The files a session start reads (the player's profile, the mod's vehicle
// files, style and record files) written into the test's working directory,
// and a plug-in object over a state of its own to run scoring updates on.
#pragma once

#include <memory>
#include <string>

#include "host/plugin.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"

namespace session_files {

// .\UserData\<name>\<name>.plr with the two keys the plug-in reads; the
// vehicle file line comes first, as the reading stops at the mod line.
inline void writePlayerProfile(const std::string& name, const std::string& vehicleFileHostPath,
                               const std::string& modName) {
  testing_support::writeFile("UserData/" + name + "/" + name + ".plr",
                             "[DRIVER]\r\nPlayer Name=\"" + name + "\"\r\nVehicle File=\"" + vehicleFileHostPath +
                                 "\"\r\nGame Description=\"" + modName + ".rfm\"\r\nOther=\"x\"\r\n");
}

// A vehicle file as the host writes it: CR LF line ends, quoted values.
inline void writeVehicleFile(const std::string& posixPath, const std::string& description,
                             const std::string& team) {
  testing_support::writeFile(posixPath, "// car\r\nDescription=\"" + description + "\"\r\nNumber=7\r\nFullTeamName=\"" +
                                            team + "\"\r\nEngine=x\r\n");
}

// A plug-in object over a fresh state; releases the channels it wrote.
class PluginOverState {
 public:
  PluginOverState()
      : state(std::make_unique<velmora::BroadcastState>()),
        io(std::make_unique<velmora::PluginIo>()),
        plugin(std::make_unique<velmora::VelmoraPlugin>(*state, *io)) {}
  ~PluginOverState() {
    plugin->io.scoreChannel.close();
    plugin->io.teleChannel.close();
    plugin->io.debugChannel.close();
  }
  PluginOverState(const PluginOverState&) = delete;
  PluginOverState& operator=(const PluginOverState&) = delete;

  std::string header() const { return plugin->io.debugChannel.text; }
  std::string page() const { return plugin->io.scoreChannel.text; }

  std::unique_ptr<velmora::BroadcastState> state;
  std::unique_ptr<velmora::PluginIo> io;  // the object's own channels and composer memory
  std::unique_ptr<velmora::VelmoraPlugin> plugin;
};

}  // namespace session_files
