// Measures a director's command from the POST to the page on air: the
// plug-in driven at the simulator's telemetry rate (90 a second) and scoring
// rate (2 a second) by a host thread of this program, the overlay server
// beside it, a WebSocket client as the graphics are. The status record is
// written on the telemetry update that takes the command, so its latency is
// the one the budget names: one telemetry update plus 20 ms. (What the race
// page carries, a caption or the focus car, follows with the next scoring
// update's page, at most half a second later.)
//   velmora-command-bench
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helpers/overlay_support.h"
#include "host/plugin.h"
#include "host_api/host_records.h"
#include "host_records_builder/scoring_update.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;

namespace {

using namespace overlay_support;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kTelemetryInterval{11111};  // 90 a second
constexpr int kTelemetriesPerScoring = 45;                       // scoring twice a second
constexpr int kCars = 20;

// The simulator: one thread calling the plug-in, at its rates.
class Host {
 public:
  Host() {
    update_.scoring.gamePhase = kPhaseGreenFlag;
    update_.scoring.maxLaps = 20;
    update_.scoring.sessionTime = 100.0f;
    for (int i = 0; i < kCars; ++i) {
      char driver[32], vehicle[32];
      std::snprintf(driver, sizeof driver, "Driver %d", i + 1);
      std::snprintf(vehicle, sizeof vehicle, "Bench GT #%02d", i + 1);
      HostVehicleScoring& car = update_.addCar(driver, vehicle, i + 1);
      car.lapsCompleted = 3;
      car.timeBehindNext = i == 0 ? 0.0f : 0.4f + 0.1f * static_cast<float>(i);
      car.isPlayer = i == 4 ? 1 : 0;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Host() {
    stop_ = true;
    thread_.join();
  }

 private:
  void scoring() {
    update_.scoring.sessionTime += 0.5f;
    plugin_.updateScoring(&update_.record());
  }

  void run() {
    plugin_.startup();
    plugin_.startSession();
    scoring();
    plugin_.enterRealtime();
    Clock::time_point next = Clock::now();
    for (int frame = 0; !stop_; ++frame) {
      if (frame % kTelemetriesPerScoring == 0) scoring();
      plugin_.updateTelemetry(&telemetry_);
      next += kTelemetryInterval;
      std::this_thread::sleep_until(next);
    }
    plugin_.shutdown();
  }

  std::unique_ptr<BroadcastState> state_ = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo_;
  VelmoraPlugin plugin_{*state_, pluginIo_};
  velmora::host_records_builder::ScoringUpdate update_{"Bench Ring", kSessionRace};
  HostTelemetry telemetry_ = velmora::host_records_builder::makeTelemetry();
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpResult postCommand(std::uint16_t port, const std::string& body) {
  std::string origin = "http://127.0.0.1:" + std::to_string(port);
  std::string request = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: " + origin + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return rawExchange(port, request);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// The state document's value at a path of keys, as text ("" when absent or null).
std::string valueAt(const nlohmann::json& state, std::initializer_list<const char*> path) {
  const nlohmann::json* at = &state;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return "";
    at = &(*at)[key];
  }
  return at->is_null() ? "" : at->dump();
}

// POSTs `command` and waits for the WebSocket state whose value at `path`
// differs from the one before; the milliseconds in between, or -1.
double timeToAir(WsClient& client, std::uint16_t port, nlohmann::json& latest, const std::string& command,
                 std::initializer_list<const char*> path) {
  std::string before = valueAt(latest, path);
  Clock::time_point start = Clock::now();
  HttpResult answer = postCommand(port, command);
  if (answer.status != 202) return -1;
  while (Clock::now() - start < std::chrono::seconds(3)) {
    std::optional<std::string> message = client.read(std::chrono::milliseconds(500));
    if (!message) continue;
    latest = nlohmann::json::parse(*message, nullptr, false);
    if (valueAt(latest, path) != before) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  return -1;
}

}  // namespace

int main() {
  char folder[] = "/tmp/velmora-command-bench-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) {
    std::fprintf(stderr, "cannot make a working folder\n");
    return 1;
  }
  std::filesystem::create_directories("Plugins/Velmora");
  std::ofstream("Plugins/Velmora/TvSetting.ini") << "[Setting]\r\n";
  std::string prefix = "velmora-command-bench-" + std::to_string(getpid()) + "-";
  setenv("VELMORA_SHM_PREFIX", prefix.c_str(), 1);

  overlay::ServerSettings settings;
  settings.options.address = "127.0.0.1";
  settings.options.port = 0;
  settings.commands.rateBurst = 1000;
  settings.commands.ratePerSecond = 1000;
  settings.commandLog = [](const std::string&) {};
  int status = 1;
  {
    Host host;
    overlay::OverlayServer server(settings);
    std::string error;
    if (!server.start(&error)) {
      std::fprintf(stderr, "velmora-overlay: %s\n", error.c_str());
      return 1;
    }
    std::uint16_t port = server.port();
    bool reading = eventually(
        [&] {
          nlohmann::json last = getJson(port, "/api/command/last");
          return last.is_object() && last["plugin"]["reading"] == true;
        },
        std::chrono::seconds(5));
    WsClient client;
    std::optional<std::string> first = client.connect(port) == 101 ? client.read() : std::nullopt;
    if (!reading || !first) {
      std::fprintf(stderr, "the plug-in does not read commands, or no WebSocket connection\n");
    } else {
      nlohmann::json latest = nlohmann::json::parse(*first, nullptr, false);
      std::mt19937 random(7);
      std::vector<double> latencies;
      for (int i = 0; i < 300; ++i) {
        // A moment of its own within the telemetry interval each time.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        double ms = timeToAir(client, port, latest, R"({"command": "status-toggle"})", {"telemetry", "status"});
        if (ms >= 0) latencies.push_back(ms);
      }
      double budget = std::chrono::duration<double, std::milli>(kTelemetryInterval).count() + 20.0;
      if (latencies.size() < 290) {
        std::printf("command POST to page on air: only %zu of 300 commands showed\n", latencies.size());
      } else {
        double median = percentile(latencies, 0.5);
        double p99 = percentile(latencies, 0.99);
        std::printf("command POST to page on air (status record, %zu commands, telemetry every %.1f ms): median %.1f ms, "
                    "p99 %.1f ms, max %.1f ms (budget: one telemetry update + 20 ms = %.1f ms) %s\n",
                    latencies.size(), budget - 20.0, median, p99, percentile(latencies, 1.0), budget,
                    p99 <= budget ? "within_budget" : "OVER BUDGET");
        status = p99 <= budget ? 0 : 1;
      }
    }
    server.stop();
  }
  std::error_code ignored;
  std::filesystem::current_path("/tmp", ignored);
  std::filesystem::remove_all(folder, ignored);
  return status;
}
