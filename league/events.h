// What the league tells others as it happens: a session's results written, a
// race control notice posted. A publisher (MQTT, a chat bot) registers one
// of these with the overlay server (ServerSettings::leagueListeners).
#pragma once

#include <string>

#include "league/results.h"

namespace league {

struct ResultsWritten {
  std::string jsonPath;  // both files are whole and in place when this is called
  std::string csvPath;
  std::string json;      // the JSON file's text
  const SessionResult* result = nullptr;  // valid during the call only
};

class LeagueListener {
 public:
  virtual ~LeagueListener() = default;
  // Called on the server's file thread, never its I/O thread; return soon
  // (hand long work to a thread of your own). Exceptions are caught and logged.
  virtual void onResultsWritten(const ResultsWritten& written) = 0;
  // Called on the server's I/O thread once the notice is taken: do not block.
  virtual void onNotice(const Notice& notice) = 0;
};

}  // namespace league
