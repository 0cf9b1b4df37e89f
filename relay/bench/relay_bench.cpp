// The live timing publisher under load: one mosquitto on loopback, 1,000
// subscribers following a 20-car and a 60-car race at real pace (a scoring
// update every 0.5 s). Each subscriber takes the retained state, then the
// deltas alone, as the viewers' page does. Measured: publish-to-receive
// latency (from offering the update to the publisher to a subscriber reading
// its delta), deltas lost in steady state, and bytes each subscriber reads a
// second.
//   velmora-relay-bench [--subscribers N] [--seconds S]
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers/mqtt_support.h"
#include "relay/publisher.h"

namespace {

using namespace mqtt_support;
using nlohmann::json;

// The tick loops in runRace spell this pace a second time as 500 ms, so the two change together;
// this constant moves the cars and sets how many updates a run has.
constexpr double kScoringInterval = 0.5;  // seconds, the host's pace
constexpr double kLapLength = 4350.0;
constexpr const char* kPrefix = "velmora/bench";

// A race of `cars` cars as /api/state has it, moved on by one scoring update at a time.
class Race {
 public:
  // The fixed seed lets repeated runs with one build race the same figures. Car 0 starts a full
  // lap length along, so it crosses the line on the first update, and each further car stands 18 m
  // behind the one before. Pace is in seconds a lap: car 10 gets 85.8 plus up to 0.4.
  explicit Race(int cars) : random_(36) {
    for (int i = 0; i < cars; ++i) {
      Car car;
      car.slot = i;
      car.pace = 85.0 + i * 0.08 + std::uniform_real_distribution<double>(0, 0.4)(random_);
      car.distance = kLapLength - i * 18.0;
      cars_.push_back(car);
    }
  }

  // Moves each car first and ranks them afterwards, since places and gaps need the new progress of
  // the whole field. The result is the JSON text of one complete state, not a difference.
  std::string next() {
    time_ += kScoringInterval;
    ++update_;
    for (Car& car : cars_) {
      // The sine makes the speed swing between 0.55 and 1.15 of the pace's average as the car goes
      // round. With a pace of 85 s, about 51.2 m/s, that is roughly 28 to 59 m/s.
      double speed = kLapLength / car.pace * (0.85 + 0.3 * std::sin(car.distance / 300.0));
      car.speedKmh = std::round(speed * 36.0) / 10.0;
      car.distance += speed * kScoringInterval;
      // Sectors are equal thirds, ending at 1,450 m and 2,900 m. The value is worked out before
      // the lap wraps, so a car past the line still reads 3 here and the branch below sets 1
      // itself.
      int sector = car.distance < kLapLength / 3 ? 1 : car.distance < 2 * kLapLength / 3 ? 2 : 3;
      if (car.distance >= kLapLength) {
        // Subtracting, not zeroing, keeps the overshoot: 4,360 m becomes 10 m of the next lap, and
        // progress goes on without a jump.
        car.distance -= kLapLength;
        ++car.laps;
        // The lap time is drawn within 0.3 s of the pace, not measured from the updates, which
        // could only resolve it to half a second.
        long long lap = std::llround((car.pace + std::uniform_real_distribution<double>(-0.3, 0.3)(random_)) * 1000);
        car.lastLapMs = lap;
        if (car.bestLapMs == 0 || lap < car.bestLapMs) car.bestLapMs = lap;
        car.sector = 1;
      } else if (sector != car.sector) {
        // Only sector 2 or 3 gets here, because the way back to sector 1 is the wrap above. The
        // index below is therefore 0 or 1: entering sector 2 stores the time of sector 1.
        car.sector = sector;
        car.sectorMs[sector - 2] = std::llround(car.pace * 333.3);
      }
      car.progress = car.laps * kLapLength + car.distance;
      // Compared with the sector of the previous update, so the flag holds for one update only;
      // lastSector must be set after it.
      car.crossedLine = car.sector != car.lastSector;
      car.lastSector = car.sector;
    }
    // Pointers are sorted, so cars_ keeps its slot order and the gaps written through them stay
    // with the car for later updates.
    std::vector<Car*> order;
    for (Car& car : cars_) order.push_back(&car);
    std::sort(order.begin(), order.end(), [](const Car* a, const Car* b) { return a->progress > b->progress; });
    json cars = json::array();
    double leader = order.front()->progress;
    double ahead = leader;
    int place = 0;
    for (Car* car : order) {
      ++place;
      // Metres to milliseconds at this car's own average speed: 18 m at a pace of 85 s is about
      // 352 ms.
      auto gap = [&](double distance) { return std::llround(distance / (kLapLength / car->pace) * 1000.0); };
      // The host times the gaps at the timing lines: they change as a car crosses one.
      if (car->crossedLine || car->gapMs < 0) {
        // gapMs starts at -1, which gives each car its first gaps on the first update, before it
        // has changed sector.
        car->gapMs = gap(leader - car->progress);
        car->intervalMs = gap(ahead - car->progress);
      }
      // A lap or sector time still at 0 goes out as null, as does the leader's interval. Many
      // members never change, so a difference between two updates is much smaller than the
      // document.
      cars.push_back({{"place", place}, {"slot", car->slot}, {"driver", "Driver " + std::to_string(car->slot)},
                      {"shortName", "D " + std::to_string(car->slot)}, {"code", "D" + std::to_string(car->slot)},
                      {"vehicle", "Car #" + std::to_string(car->slot + 1)}, {"team", "Team " + std::to_string(car->slot / 2)},
                      {"laps", car->laps}, {"sector", car->sector}, {"lapDistanceM", std::round(car->distance * 10) / 10},
                      {"lapStartMs", 0}, {"status", "running"}, {"inPits", false}, {"pitStops", 0},
                      {"pit", {{"phase", "none"}, {"standingMs", 0}}}, {"player", car->slot == 6},
                      {"focus", car->slot == 6},
                      {"intervalMs", place == 1 ? json() : json(car->intervalMs)},
                      {"gapMs", place == 1 ? 0 : car->gapMs}, {"lapsBehind", 0},
                      {"bestLap", {{"ms", car->bestLapMs ? json(car->bestLapMs) : json()}, {"sectorsMs", {nullptr, nullptr, nullptr}}}},
                      {"lastLap", {{"ms", car->lastLapMs ? json(car->lastLapMs) : json()}, {"sectorsMs", {nullptr, nullptr, nullptr}}}},
                      {"currentSectorsMs", {car->sectorMs[0] ? json(car->sectorMs[0]) : json(), car->sectorMs[1] ? json(car->sectorMs[1]) : json()}},
                      {"speedKmh", car->speedKmh}, {"topSpeedsKmh", {250.1, 231.4, 244.9}}});
      ahead = car->progress;
    }
    // The update number and the session time move on each call, so no two documents are equal,
    // even if the cars' rounded values were.
    json field = {{"layout", "1.0"}, {"update", update_},
                  {"session", {{"track", "Velmora Park"}, {"type", 7}, {"typeName", "race"}, {"phase", 5},
                               {"phaseName", "green"}, {"timeMs", std::llround(time_ * 1000)}, {"raceLaps", 30},
                               {"yellowSectors", {false, false, false}}, {"hostCarCount", cars_.size()}}},
                  {"onAir", {{"focusSlot", 6}, {"focusPlace", 7}}}, {"cars", cars}};
    return json{{"sequence", update_}, {"field", field}}.dump();
  }

 private:
  struct Car {
    int slot = 0;
    double pace = 85.0;
    double distance = 0;
    double progress = 0;
    double speedKmh = 0;
    int laps = 0;
    int sector = 1;
    int lastSector = 1;
    bool crossedLine = false;
    long long gapMs = -1;
    long long intervalMs = 0;
    long long lastLapMs = 0;
    long long bestLapMs = 0;
    long long sectorMs[2] = {0, 0};
  };
  std::mt19937 random_;
  std::vector<Car> cars_;
  long long update_ = 0;
  double time_ = 0;
};

// Finds the number in the text without parsing the JSON; 6 is the length of the quoted key and its
// colon. Without the key it returns 0, which matches no offered update, as those count from 1.
std::uint64_t seqOf(const std::string& payload) {
  std::size_t at = payload.find("\"seq\":");
  return at == std::string::npos ? 0 : std::strtoull(payload.c_str() + at + 6, nullptr, 10);
}

struct Figures {
  double medianMs = 0, p99Ms = 0;
  std::uint64_t lost = 0;
  double bytesPerSecond = 0;
  std::size_t samples = 0;
};

// Runs one race against a broker and publisher of its own. The broker is declared first and so
// destroyed last, after the publisher and subscribers that use it. A broker that does not start
// ends the whole program.
Figures runRace(int carCount, int subscriberCount, double seconds) {
  Broker broker("allow_anonymous true\nmax_connections -1\n");
  if (!broker.start()) {
    std::fprintf(stderr, "velmora-relay-bench: mosquitto did not start\n%s", broker.log().c_str());
    std::exit(1);
  }
  relay::PublisherSettings settings;
  std::string error;
  relay::parseTarget("mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/" + kPrefix, &settings.target, &error);
  settings.log = [](const std::string&) {};
  relay::Publisher publisher(settings);
  publisher.start();

  std::mutex mutex;
  // Written by the main thread and read on the subscriber threads, both under the mutex.
  std::map<std::uint64_t, Clock::time_point> offered;  // seq -> when offered
  struct Tally {
    std::vector<double> latencies;
    std::uint64_t firstSeq = 0, lastSeq = 0, received = 0;
    bool stateUnsubscribed = false;
  };
  // Sized once before the handlers exist, as they index into it from other threads. Subscriber i's
  // context is run by a single thread, so its tally takes no lock.
  std::vector<Tally> tallies(subscriberCount);
  std::atomic<bool> measuring{false};
  // Each subscriber lives on one of four threads of its own.
  constexpr int kThreads = 4;
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // A work guard keeps run() from returning while its context has nothing to do yet.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> works;
  for (int t = 0; t < kThreads; ++t) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    works.push_back(asio::make_work_guard(*contexts.back()));
  }
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  std::string stateTopic = std::string(kPrefix) + "/state";
  for (int i = 0; i < subscriberCount; ++i) {
    // The handler needs its subscriber in order to unsubscribe, but is built before it. The holder
    // is filled in afterwards, and being weak it does not make the subscriber own itself.
    auto holder = std::make_shared<std::weak_ptr<Subscriber>>();
    auto subscriber = std::make_shared<Subscriber>(
        *contexts[i % kThreads], broker.port(), std::vector<std::string>{stateTopic, std::string(kPrefix) + "/delta"},
        [&, i, holder, stateTopic](const Received& message) {
          Tally& tally = tallies[i];
          if (message.topic == stateTopic) return;
          // After the first delta the state is no longer needed: only deltas from here.
          if (!tally.stateUnsubscribed) {
            tally.stateUnsubscribed = true;
            if (auto self = holder->lock()) self->unsubscribe(stateTopic);
          }
          // Stands after the unsubscribing, so warm-up deltas still end the state subscription but
          // are not counted.
          if (!measuring) return;
          std::uint64_t seq = seqOf(message.payload);
          Clock::time_point sent;
          {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = offered.find(seq);
            // A delta with an unknown seq is not counted as received, so it shows up among the
            // lost ones.
            if (found == offered.end()) return;
            sent = found->second;
          }
          tally.latencies.push_back(std::chrono::duration<double, std::milli>(message.at - sent).count());
          if (tally.firstSeq == 0) tally.firstSeq = seq;
          tally.lastSeq = seq;
          ++tally.received;
        },
        "bench-" + std::to_string(i));
    *holder = subscriber;
    subscribers.push_back(subscriber);
  }
  std::vector<std::thread> threads;
  // The threads start only now, when the subscribers are built and their holders filled, so no
  // handler can run before that.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { contexts[t]->run(); });
  for (int i = 0; i < subscriberCount; ++i) {
    auto subscriber = subscribers[i];
    asio::post(*contexts[i % kThreads], [subscriber] { subscriber->start(); });
  }
  bool allSubscribed = waitUntil(
      [&] { return std::all_of(subscribers.begin(), subscribers.end(), [](auto& s) { return s->subscribed(); }); },
      60s);
  if (!allSubscribed) std::fprintf(stderr, "velmora-relay-bench: not every subscriber got in\n");

  Race race(carCount);
  std::uint64_t seq = 0;
  // The time is taken after the document is made, which keeps the race's own cost out of the
  // latency, and stored before the offer, so that a fast subscriber finds it. The count here must
  // match the publisher's seq: one per offer, from 1.
  auto offerOne = [&] {
    std::string document = race.next();
    {
      std::lock_guard<std::mutex> lock(mutex);
      offered[++seq] = Clock::now();
    }
    publisher.offer(std::make_shared<const std::string>(std::move(document)));
  };
  // Warm-up: the retained state reaches everyone, the first deltas follow it.
  auto tick = Clock::now();
  // Ten updates, five seconds. Sleeping until a fixed tick, not for a fixed time, keeps the work
  // of each round from adding up as drift.
  for (int i = 0; i < 10; ++i) {
    offerOne();
    tick += std::chrono::milliseconds(500);
    std::this_thread::sleep_until(tick);
  }
  std::vector<std::uint64_t> bytesBefore;
  // Read after the warm-up, so connecting and the retained state stay out of the bytes per second.
  for (auto& s : subscribers) bytesBefore.push_back(s->bytesRead());
  measuring = true;
  auto start = Clock::now();
  // 30 seconds give 60 updates; a part of an interval is cut off.
  int updates = static_cast<int>(seconds / kScoringInterval);
  for (int i = 0; i < updates; ++i) {
    offerOne();
    tick += std::chrono::milliseconds(500);
    std::this_thread::sleep_until(tick);
  }
  // Gives the last deltas time to arrive before counting stops. This second is part of elapsed
  // too, so a 30 s run divides its bytes by about 31 s.
  std::this_thread::sleep_for(1s);
  measuring = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::uint64_t measuredFirst = seq - updates + 1;

  Figures figures;
  std::vector<double> all;
  double bytes = 0;
  for (int i = 0; i < subscriberCount; ++i) {
    Tally& tally = tallies[i];
    // The received count is capped at the number of updates, so the unsigned subtraction cannot
    // wrap: 58 of 60 adds 2 to the lost, 60 or more adds nothing.
    all.insert(all.end(), tally.latencies.begin(), tally.latencies.end());
    // Every delta of the measured updates should have come.
    figures.lost += static_cast<std::uint64_t>(updates) - std::min<std::uint64_t>(tally.received, updates);
    bytes += static_cast<double>(subscribers[i]->bytesRead() - bytesBefore[i]);
  }
  (void)measuredFirst;
  std::sort(all.begin(), all.end());
  figures.samples = all.size();
  if (!all.empty()) {
    // With 50 samples the median is index 25, the upper of the two middle values, and p99 is index
    // 49.
    figures.medianMs = all[all.size() / 2];
    figures.p99Ms = all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
  }
  figures.bytesPerSecond = bytes / subscriberCount / elapsed;
  // Each close runs on its subscriber's own thread. The guards go next, the closes get 200 ms, and
  // then the contexts stop. The joins must come before the return, because the handlers refer to
  // locals of this function.
  for (int i = 0; i < subscriberCount; ++i) {
    auto subscriber = subscribers[i];
    asio::post(*contexts[i % kThreads], [subscriber] { subscriber->close(); });
  }
  works.clear();
  std::this_thread::sleep_for(200ms);
  for (auto& context : contexts) context->stop();
  for (auto& thread : threads) thread.join();
  publisher.stop();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int subscribers = 1000;
  double seconds = 30;
  // Options are read in pairs: an unknown pair is skipped, and a last option without a value is
  // ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--subscribers") == 0) subscribers = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  // A socket each: more than the usual soft limit of 1,024 open files.
  rlimit files{};
  // Raises the soft limit to the hard one, before runRace, since processes started later inherit
  // it.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (!mosquittoPath()) {
    std::fprintf(stderr, "velmora-relay-bench: mosquitto is not installed (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  std::printf("%-34s %10s %10s %8s %12s %10s %14s\n", "relay (1 mosquitto, loopback)", "median_ms", "p99_ms", "lost",
              "B/s/viewer", "samples", "within_budget");
  // Both races run even when the first misses its budget; the exit code is 0 only if both keep
  // theirs, so a script can test it.
  bool ok = true;
  for (int cars : {20, 60}) {
    Figures f = runRace(cars, subscribers, seconds);
    double byteBudget = cars == 20 ? 3000 : 8000;
    bool within = f.p99Ms <= 100.0 && f.bytesPerSecond <= byteBudget && f.lost == 0;
    ok = ok && within;
    char name[64];
    std::snprintf(name, sizeof name, "%d cars, %d subscribers", cars, subscribers);
    std::printf("%-34s %10.2f %10.2f %8llu %12.0f %10zu %14s\n", name, f.medianMs, f.p99Ms,
                static_cast<unsigned long long>(f.lost), f.bytesPerSecond, f.samples, within ? "yes" : "NO");
    // Shows the row before the next race, also when the output goes to a pipe.
    std::fflush(stdout);
  }
  std::printf("budgets: p99 <= 100 ms, 0 deltas lost, <= 3000 B/s per subscriber (20 cars), <= 8000 B/s (60 cars)\n");
  return ok ? 0 : 1;
}
