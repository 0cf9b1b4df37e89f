/*
 * Turns the command line, the token files and the two environment values into one checked Options,
 * or into a message for the operator. parseOptions first collects the arguments in a local result,
 * then settles where each token comes from, and last applies the rules that need the final values,
 * such as the one for listening beyond this PC. The helpers for ports, addresses and token files
 * write their output only on success. isLoopbackAddress and urlHost expect a numeric address
 * without brackets, the form in which parseListen stores it.
 */
#include "overlay/options.h"

#include <fstream>
#include <iterator>

#include <boost/asio/ip/address.hpp>

#include "overlay/access.h"
#include "relay/publish_target.h"

namespace overlay {

namespace {

// Digits only, so signs and blanks are refused. The limit of five characters keeps the value at
// 99999 or less, which cannot overflow before the range check: "65536" fails there, while "0" and
// "00080" (80) pass.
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
    // For "[::1]:8787" the bracket closes at index 4, so the host is the 3 characters from index
    // 1, "::1", and the port starts at index 6. "[::1]:" gets through here with an empty port,
    // which parsePort refuses.
    std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    std::size_t colon = text.rfind(':');
    // Without brackets exactly one colon is allowed, since in "::1:8787" nothing tells where the
    // address ends.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  // make_address reads numeric addresses and looks up no names, so this one name is replaced
  // beforehand; any other fails below.
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code error;
  boost::asio::ip::make_address(host, error);
  if (error || !parsePort(portText, port)) return false;
  *address = host;
  return true;
}

// A token file holds the token on its one line.
constexpr std::size_t kLargestTokenFile = 4096;

bool readTokenFile(const std::string& path, std::string* token, std::string* error,
                   const std::string& option = "--token-file") {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = option + " " + path + " cannot be read";
    return false;
  }
  std::string text;
  char buffer[512];
  // The last read usually comes up short and fails, yet gcount() still holds its bytes. A file of
  // 700 bytes gives 512, then a failed read with 188 that is still appended, then 0, which ends
  // the loop.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
    // Checked after each chunk, so an endless input stops after at most 4608 bytes. The size
    // counts before trimming: blanks and line ends are part of it.
    if (text.size() > kLargestTokenFile) {
      *error = option + " " + path + " is larger than a token (4 KiB)";
      return false;
    }
  }
  // What an editor adds is not part of the token: a UTF-8 mark at the start,
  // blanks around it, the line end.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Trimming comes after the mark is erased, because blanks behind the mark would otherwise not be
  // at the start of the text.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  if (text.empty()) {
    *error = option + " " + path + " is empty";
    return false;
  }
  // The line ends around the token are gone by now, so one found here lies between two pieces of
  // text. Spaces and tabs inside the line are kept as part of the token.
  if (text.find_first_of("\r\n") != std::string::npos) {
    *error = option + " " + path + " must hold the token on one line";
    return false;
  }
  *token = text;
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

// A colon is enough to recognise IPv6 only because the address carries no port.
std::string urlHost(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// The default port and the variable names are spelled out in this text, so a change to
// kDefaultPort or the variable constants in options.h must be repeated here.
const char* usageText() {
  return "usage: velmora-overlay [--listen ADDRESS:PORT] [--token-file PATH | --token TEXT] [--host NAME]...\n"
         "                       [--assets DIR] [--league DIR]\n"
         "  --listen ADDRESS:PORT  where to serve (default 127.0.0.1:8787; port 0 picks a free port)\n"
         "  --token-file PATH      every request must carry the token on the file's one line, as ?token=TOKEN\n"
         "                         or \"Authorization: Bearer TOKEN\"; required when listening beyond this PC\n"
         "                         (e.g. --listen 0.0.0.0:8787). VELMORA_OVERLAY_TOKEN does the same.\n"
         "  --token TEXT           the token itself; every user of this PC can read it in the process list\n"
         "  --host NAME            a name of this PC the graphics are opened with, besides its address,\n"
         "                         localhost and 127.0.0.1 (without a token other names are refused)\n"
         "  --assets DIR           serve /static/ files from DIR first (your own themes: DIR/themes/NAME.css)\n"
         "  --control-token-file PATH  the director's commands (POST /api/command) need the token on the file's\n"
         "                         one line as \"Authorization: Bearer TOKEN\"; without one they are taken only\n"
         "                         from this PC's own pages and tools. VELMORA_OVERLAY_CONTROL_TOKEN does the same.\n"
         "  --control-token TEXT   the control token itself; every user of this PC can read it in the process list\n"
         "  --publish mqtt://HOST[:PORT]/PREFIX  live timing to an MQTT broker under PREFIX (mqtts:// for TLS)\n"
         "  --publish-credentials FILE  the broker's USER:PASSWORD on the file's one line; VELMORA_PUBLISH_CREDENTIALS\n"
         "                         does the same\n"
         "  --publish-ca FILE      mqtts://: certificates to trust besides the system's (PEM)\n"
         "  --league DIR           the league's folder: roster.csv, points.json and photos/ are read from it, each\n"
         "                         session's results are written into DIR/results/ (docs/league.md)\n";
}

// Everything goes into a local result that is copied out at the end, so a failure leaves *options
// as it was. An option given twice keeps its last value, except --host, which adds a name each
// time.
bool parseOptions(const std::vector<std::string>& arguments, Options* options, std::string* error,
                  const char* environmentToken, const char* environmentControlToken) {
  Options result;
  std::string tokenFile;
  std::string controlTokenFile;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      // Parsing goes on after --help, so a wrong argument next to it is still an error.
      result.help = true;
      continue;
    }
    std::string name = argument;
    std::string value;
    bool hasValue = false;
    std::size_t equals = argument.find('=');
    // Only the first equals sign splits, so "--token=a=b" gives the value "a=b".
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    // A new option needs both an entry here and a branch below: a name listed without its own
    // branch would end in the last else and be stored as the assets folder.
    if (name != "--listen" && name != "--token" && name != "--token-file" && name != "--host" &&
        name != "--assets" && name != "--control-token" && name != "--control-token-file" &&
        name != "--publish" && name != "--publish-credentials" && name != "--publish-ca" &&
        name != "--league") {
      *error = "unknown argument \"" + argument + "\"";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= arguments.size()) {
        *error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so "--token --host" makes "--host" the
      // token. Advancing i keeps it from being read as an option of its own.
      value = arguments[++i];
    }
    if (name == "--listen") {
      if (!parseListen(value, &result.address, &result.port)) {
        *error = "--listen takes ADDRESS:PORT with a numeric address (127.0.0.1:8787, 0.0.0.0:8787, [::1]:8787), not \"" +
                 value + "\"";
        return false;
      }
    } else if (name == "--token") {
      if (value.empty()) {
        *error = "--token needs a non-empty text";
        return false;
      }
      result.token = value;
      result.tokenOnCommandLine = true;
    } else if (name == "--control-token") {
      if (value.empty()) {
        *error = "--control-token needs a non-empty text";
        return false;
      }
      result.controlToken = value;
      result.controlTokenOnCommandLine = true;
    } else if (name == "--control-token-file") {
      if (value.empty()) {
        *error = "--control-token-file needs a file";
        return false;
      }
      controlTokenFile = value;
    } else if (name == "--token-file") {
      if (value.empty()) {
        *error = "--token-file needs a file";
        return false;
      }
      tokenFile = value;
    } else if (name == "--host") {
      std::optional<std::string> host = hostName(value);
      if (!host) {
        *error = "--host takes a name of this PC or an address without a port (overlay.lan, 192.168.1.20), not \"" +
                 value + "\"";
        return false;
      }
      result.hosts.push_back(*host);
    } else if (name == "--publish" || name == "--publish-credentials" || name == "--publish-ca") {
      if (value.empty()) {
        *error = name + " needs a value";
        return false;
      }
      (name == "--publish" ? result.publish : name == "--publish-ca" ? result.publishCa : result.publishCredentials) =
          value;
    } else if (name == "--league") {
      if (value.empty()) {
        *error = "--league needs a folder";
        return false;
      }
      result.league = value;
    } else {
      if (value.empty()) {
        *error = "--assets needs a folder";
        return false;
      }
      result.assets = value;
    }
  }
  // Done after the loop so that the order of the arguments does not matter: a token and a token
  // file conflict whichever comes first. The environment counts only when neither was given, and
  // an empty variable is treated as unset.
  if (!tokenFile.empty()) {
    if (result.tokenOnCommandLine) {
      *error = "--token and --token-file both name a token; give one";
      return false;
    }
    if (!readTokenFile(tokenFile, &result.token, error)) return false;
  } else if (!result.tokenOnCommandLine && environmentToken && *environmentToken) {
    // Taken as it stands, without the trimming a token file gets.
    result.token = environmentToken;
  }
  if (!controlTokenFile.empty()) {
    if (result.controlTokenOnCommandLine) {
      *error = "--control-token and --control-token-file both name a control token; give one";
      return false;
    }
    // The option's name is passed so that the messages point to the control token's file instead
    // of the default --token-file.
    if (!readTokenFile(controlTokenFile, &result.controlToken, error, "--control-token-file")) return false;
  } else if (!result.controlTokenOnCommandLine && environmentControlToken && *environmentControlToken) {
    result.controlToken = environmentControlToken;
  }
  if (!result.publish.empty()) {
    relay::Target target;
    // The parsed target is dropped; parsing it here refuses a bad URL together with the other
    // option errors.
    if (!relay::parseTarget(result.publish, &target, error)) return false;
  } else if (!result.publishCredentials.empty() || !result.publishCa.empty()) {
    *error = "--publish-credentials and --publish-ca go with --publish mqtt://HOST/PREFIX";
    return false;
  }
  // Compared once both tokens are final, so equal values are found even if one came from a file
  // and the other from the environment. Two empty tokens are no conflict.
  if (!result.controlToken.empty() && result.controlToken == result.token) {
    *error = "the control token must differ from the graphics token: a graphics URL must never direct the broadcast";
    return false;
  }
  // Needs the final token, so it comes last. Help is exempt from this rule alone; the checks above
  // apply to it too.
  if (!result.help && result.token.empty() && !isLoopbackAddress(result.address)) {
    *error = "refusing to listen on " + result.address +
             " without a token: other machines could read the pages. Start with --token-file PATH (the token on "
             "the file's one line) and add ?token=TOKEN to the URLs on the other PC, or listen on 127.0.0.1 only.";
    return false;
  }
  *options = result;
  return true;
}

}  // namespace overlay
