// The command line of velmora-overlay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace overlay {

constexpr std::uint16_t kDefaultPort = 8787;
// Where the token may come from instead of the command line, which every
// user of the PC can read in the process list.
constexpr const char* kTokenVariable = "VELMORA_OVERLAY_TOKEN";
constexpr const char* kControlTokenVariable = "VELMORA_OVERLAY_CONTROL_TOKEN";

struct Options {
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6, brackets removed
  std::uint16_t port = kDefaultPort;   // 0: the system picks a free port
  std::string token;                   // empty: no token required
  bool tokenOnCommandLine = false;     // --token TEXT: the program warns that others can read it
  std::string controlToken;            // empty: commands only from this PC's own pages and tools
  bool controlTokenOnCommandLine = false;  // --control-token TEXT: the same warning
  std::string assets;                  // empty: only the built-in web files
  std::string league;                  // the league's folder; empty: no roster, results or standings
  std::vector<std::string> hosts;      // --host NAME: more names the server answers to
  // --publish URL, --publish-credentials FILE, --publish-ca FILE: live timing
  // through an MQTT broker (relay/); empty: not published.
  std::string publish;
  std::string publishCredentials;
  std::string publishCa;
  bool help = false;
};

// Parses the arguments after the program name, reading the file of
// --token-file and --control-token-file; `environmentToken` is the value of
// VELMORA_OVERLAY_TOKEN and `environmentControlToken` that of
// VELMORA_OVERLAY_CONTROL_TOKEN (null when unset), each used when the command
// line names no token of its kind. False with a
// message for the operator in *error when they cannot be used; among them
// listening beyond this PC without a token.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error,
                  const char* environmentToken = nullptr, const char* environmentControlToken = nullptr);

// True for 127.0.0.0/8, ::1 and the IPv4-mapped form of either.
bool isLoopbackAddress(const std::string& address);

// The address as it goes into a URL: IPv6 in brackets.
std::string urlHost(const std::string& address);

const char* usageText();

}  // namespace overlay
