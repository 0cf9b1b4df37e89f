// The command line of velmora-overlay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace overlay {

constexpr std::uint16_t kDefaultPort = 8787;

struct Options {
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6, brackets removed
  std::uint16_t port = kDefaultPort;   // 0: the system picks a free port
  std::string token;                   // empty: no token required
  std::string controlToken;            // empty: commands only from this PC's own pages and tools
  std::string assets;                  // empty: only the built-in web files
  bool help = false;
};

// Parses the arguments after the program name. False with a message for the
// operator in *error when they cannot be used; among them listening beyond
// this PC without a token.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error);

// True for 127.0.0.0/8, ::1 and the IPv4-mapped form of either.
bool isLoopbackAddress(const std::string& address);

// The address as it goes into a URL: IPv6 in brackets.
std::string urlHost(const std::string& address);

const char* usageText();

}  // namespace overlay
