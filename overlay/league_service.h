// The league in the overlay server (--league DIR): the roster's names in the
// state, each session's results written when it ends, the standings, race
// control notices. The server hands in what it polls and what it is asked;
// nothing here touches the network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "league/events.h"
#include "league/league_folder.h"
#include "league/session_results.h"
#include "overlay/assets.h"

namespace overlay {

constexpr std::size_t kLongestNotice = 140;
constexpr std::size_t kNoticesKept = 50;
constexpr int kDefaultNoticeSeconds = 8;
constexpr int kLongestNoticeSeconds = 120;
constexpr std::chrono::seconds kFeedStall{10};

// The country flags, "de.svg" ... (overlay/flags/, built in).
const AssetTable& leagueFlags();

class LeagueService {
 public:
  using Clock = std::chrono::steady_clock;
  using Log = std::function<void(const std::string& line)>;

  // `folder` empty: notices only (no roster, results or standings).
  LeagueService(std::string folder, std::vector<league::LeagueListener*> listeners, Log log);

  // Reads the folder and logs its problems.
  void start();
  bool hasFolder() const { return folder_ != nullptr; }

  // Each poll: the field feed's whole snapshot when it changed, and whether
  // the segment exists. A session that ended gives its results to write.
  // A session under way whose feed stops changing for kFeedStall is said in
  // the log (a host that quit on Windows, where the segment stays while read).
  std::vector<league::SessionResult> onField(std::string_view snapshot, bool changed, bool exists,
                                             league::WallClock::time_point now, Clock::time_point steadyNow);
  // Writes them (the server's file thread), logs where, tells the listeners.
  void writeResults(const league::SessionResult& result);

  // Per car `league` (the roster's row) and `result` (a race's grid, places
  // gained and points as if it ended now); at the top `league` with the
  // notices on air.
  void decorate(nlohmann::json& state, Clock::time_point now) const;
  // True when a notice went off air since the last call: the state needs a new snapshot.
  bool noticesExpired(Clock::time_point now);

  struct Answer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
  };
  // GET /api/standings[?format=csv|html|json][&live=1]: read on the file thread.
  // `live` is the race under way, taken on the I/O thread (liveResult()).
  Answer standings(std::string_view query, const std::optional<league::SessionResult>& live);
  std::optional<league::SessionResult> liveResult() const;
  // A race's classification as if it ended now (the one just ended too), made once per snapshot.
  const std::optional<league::SessionResult>& raceNow() const { return raceNow_; }
  // GET /api/league: the folder, its problems, the notices.
  Answer info() const;
  // POST /api/notice, after the control checks. Tells the listeners.
  Answer postNotice(const std::string& body, Clock::time_point now, league::WallClock::time_point wallNow);
  // POST /api/league/show, after the control checks: a league graphic on air
  // (`card` for a car, the focus car without one; `drivers`, `teams`, `live`
  // standings) for a time, or none ({"graphic": null}).
  Answer show(const std::string& body, Clock::time_point now);
  // Results files written since the start: the graphics fetch the standings again when it changes.
  void resultWritten() { ++resultsWritten_; }

  // GET /league/flags/CODE.svg: a country's flag, for a two-letter code in lower case.
  static std::optional<std::string_view> flag(const std::string& name);
  // GET /league/photos/NAME: the bytes and their type, for a name the roster may give.
  std::optional<std::pair<std::string, const char*>> photo(const std::string& name) const;

 private:
  struct PostedNotice {
    std::uint64_t id = 0;
    league::Notice notice;
    std::string carName;    // as shown: the roster's full name, or the simulator's
    std::string carNumber;
    Clock::time_point until{};
  };
  nlohmann::json noticeJson(const PostedNotice& posted, Clock::time_point now) const;
  // The driver of the field's car a request names: its slot (a number) or
  // its driver's name as the simulator sends it (case-blind); empty for none.
  std::string driverOf(const nlohmann::json& value) const;

  std::unique_ptr<league::LeagueFolder> folder_;
  std::vector<league::LeagueListener*> listeners_;
  Log log_;
  std::unique_ptr<league::SessionResults> sessions_;
  std::string sessionKey_;  // the session under way, so that its notices go into its results
  float sessionTime_ = 0.0f;
  nlohmann::json lastCars_ = nlohmann::json::array();  // the last snapshot's cars: slot, driver
  std::deque<PostedNotice> notices_;
  std::vector<league::Notice> sessionNotices_;
  std::uint64_t nextNoticeId_ = 1;
  int onAirCount_ = 0;
  struct Shown {
    std::string graphic;  // empty: none
    std::string car;      // the card's driver as the simulator sends it; empty: the focus car
    Clock::time_point until{};
  };
  Shown shown_;
  bool shownOnAir_ = false;
  std::atomic<std::uint64_t> resultsWritten_{0};
  std::optional<league::SessionResult> raceNow_;
  Clock::time_point lastChange_{};
  bool stallTold_ = false;
};

}  // namespace overlay
