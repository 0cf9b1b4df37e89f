#include "overlay/options.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <boost/asio/ip/address.hpp>

namespace overlay {

namespace {

bool parsePort(const std::string& text, std::uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// "ADDRESS:PORT", "[IPV6]:PORT", or "localhost:PORT".
bool parseListen(const std::string& text, std::string* address, std::uint16_t* port) {
  std::string host;
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code error;
  boost::asio::ip::make_address(host, error);
  if (error || !parsePort(portText, port)) return false;
  *address = host;
  return true;
}

// The first line of a token file, without its line end and surrounding blanks.
bool readTokenFile(const std::string& path, std::string* token, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read the token file \"" + path + "\"";
    return false;
  }
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::size_t start = line.find_first_not_of(" \t");
  line = start == std::string::npos ? std::string() : line.substr(start);
  if (line.empty()) {
    *error = "the token file \"" + path + "\" holds no token on its first line";
    return false;
  }
  *token = line;
  return true;
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
  boost::system::error_code error;
  boost::asio::ip::address parsed = boost::asio::ip::make_address(address, error);
  if (error) return false;
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6()).is_loopback();
  }
  return parsed.is_loopback();
}

std::string urlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

const char* usageText() {
  return "usage: velmora-overlay [--listen ADDRESS:PORT] [--token TEXT] [--assets DIR]\n"
         "  --listen ADDRESS:PORT  where to serve (default 127.0.0.1:8787; port 0 picks a free port)\n"
         "  --token TEXT           every request must carry ?token=TEXT or \"Authorization: Bearer TEXT\";\n"
         "                         required when listening beyond this PC (e.g. --listen 0.0.0.0:8787)\n"
         "  --assets DIR           serve /static/ files from DIR first (your own themes: DIR/themes/NAME.css)\n"
         "  --control-token TEXT   the director's commands (POST /api/command) need \"Authorization: Bearer TEXT\";\n"
         "                         without one they are taken only from this PC's own pages and tools\n"
         "  --control-token-file PATH  the same, from the first line of a file (or set\n"
         "                         VELMORA_OVERLAY_CONTROL_TOKEN): not visible in the process list\n";
}

bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error) {
  Options result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      result.help = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool hasValue = false;
    std::size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    if (name != "--listen" && name != "--token" && name != "--assets" && name != "--control-token" &&
        name != "--control-token-file") {
      *error = "unknown argument \"" + argument + "\"";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return false;
      }
      value = arguments[++i];
    }
    if (name == "--listen") {
      if (!parseListen(value, &result.address, &result.port)) {
        *error = "--listen takes ADDRESS:PORT with a numeric address (127.0.0.1:8787, 0.0.0.0:8787, [::1]:8787), not \"" +
                 value + "\"";
        return false;
      }
    } else if (name == "--control-token") {
      if (value.empty()) {
        *error = "--control-token needs a non-empty text";
        return false;
      }
      result.controlToken = value;
    } else if (name == "--control-token-file") {
      if (!readTokenFile(value, &result.controlToken, error)) return false;
    } else if (name == "--token") {
      if (value.empty()) {
        *error = "--token needs a non-empty text";
        return false;
      }
      result.token = value;
    } else {
      if (value.empty()) {
        *error = "--assets needs a folder";
        return false;
      }
      result.assets = value;
    }
  }
  if (result.controlToken.empty()) {
    const char* fromEnvironment = std::getenv("VELMORA_OVERLAY_CONTROL_TOKEN");
    if (fromEnvironment && *fromEnvironment) result.controlToken = fromEnvironment;
  }
  if (!result.controlToken.empty() && result.controlToken == result.token) {
    *error = "the control token must differ from --token: a graphics URL must never direct the broadcast";
    return false;
  }
  if (!result.help && result.token.empty() && !isLoopbackAddress(result.address)) {
    *error = "refusing to listen on " + result.address +
             " without a token: other machines could read the pages. Start with --token TEXT and add ?token=TEXT "
             "to the URLs on the other PC, or listen on 127.0.0.1 only.";
    return false;
  }
  *options = result;
  return true;
}

}  // namespace overlay
