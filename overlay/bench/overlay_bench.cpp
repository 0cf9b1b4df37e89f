// Measures the built velmora-overlay as an operator runs it: a separate
// process reading segments that this program writes, with WebSocket clients
// on loopback. Prints the latency from a segment write to the client's
// message, the server's CPU with nothing changing and at the plug-in's rates,
// a crowd of clients with one that stopped reading, and the server's memory.
//   velmora-overlay-bench PATH_TO_VELMORA_OVERLAY
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/overlay_support.h"

namespace {

using namespace overlay_support;
using Clock = std::chrono::steady_clock;

// Both fields keep their defaults until startServer fills them: pid after a successful fork, port
// once the server has printed its address. A caller can therefore tell from pid > 0 that there is
// a child to kill, even when the start failed.
struct ServerProcess {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

// Gives an empty string when the file cannot be opened, so callers may ask for a log that does not
// exist yet or a /proc entry whose process has gone. It reads to the end of the stream, since
// files under /proc report no useful size beforehand.
std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Starts the server on port 0, so that the kernel picks a free one, and learns which from the line
// the server prints into the log. The result false can leave a running child behind: server->pid
// is set before the wait, and the caller has to kill it.
bool startServer(const std::string& binary, const std::string& log, ServerProcess* server,
                 const std::string& assets = "") {
  // The child must not write this program's buffered output a second time.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // From here the child's stdout is the log file, and the redirection survives the exec. Mode
    // "w" empties a log that is already there.
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    (void)out;
    if (assets.empty()) {
      execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    } else {
      execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--assets", assets.c_str(),
            static_cast<char*>(nullptr));
    }
    // Reached only when execl failed. _exit leaves without running the exit handlers or flushing
    // the stdio buffers the child inherited from this program.
    _exit(127);
  }
  server->pid = pid;
  const std::string prefix = "Velmora overlay: http://127.0.0.1:";
  // 500 looks 10 ms apart give the server about five seconds to announce itself.
  for (int i = 0; i < 500; ++i) {
    std::string text = fileText(log);
    std::size_t at = text.find(prefix);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      server->port = static_cast<std::uint16_t>(std::atoi(text.c_str() + at + prefix.size()));
      return server->port != 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The server's CPU time in seconds, every thread's, in nanoseconds from
// /proc/PID/task/*/schedstat (the clock ticks of /proc/PID/stat are 10 ms,
// too coarse for an idle server); its resident memory in KiB.
double cpuSeconds(pid_t pid) {
  double total = 0.0;
  std::error_code error;
  // With the error code, a process that has gone gives an empty listing instead of an exception,
  // and the sum stays 0.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::istringstream stat(fileText((task.path() / "schedstat").string()));
    unsigned long long nanoseconds = 0;
    // The first number in schedstat is the time spent running. A thread that ended between the
    // listing and the read gives an empty text, the extraction fails and nothing is added.
    if (stat >> nanoseconds) total += static_cast<double>(nanoseconds) / 1e9;
  }
  return total;
}

long residentKiB(pid_t pid) {
  std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 matches only at the start of the line. The label is six characters
    // long; atol skips the blanks after it and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Realistic texts: a race page whose lap clock runs, the telemetry page, the header line.
std::string racePage(int n) {
  // Only this one field depends on n: racePage(0) carries 3000 and racePage(100001) carries
  // 103001. Callers count n up so that consecutive pages differ, and the measurements in main
  // start from different bases.
  return "R;  6/10 ; 5; 6;M Quinn;Halcyon Team;" + std::to_string(3000 + n) +
         ";1;+;133;K Duval;-;-840;-739;P Jansen;-;-698;-429;5;6;|FLAP;O Brandt;Northwind Racing;85724;4;|PIT;0;0;"
         "|TLAP;4;M Quinn;86505;86690;86638;K Duval;-200;-17;298;|C;08;04;|01;BRA;85724;85724;0;0;|02;REY;85885;"
         "85885;1775;1775;|03;LIM;86069;86069;1199;2974;|04;DUV;86339;86339;1372;4347;|05;QUI;86638;86505;841;5189;"
         "|06;JAN;86482;86482;698;5887;|07;LIN;87033;86992;1906;7794;|08;FER;87075;87002;474;8268;|";
}
std::string telemetryPage(int n) {
  // Stays within 7000 to 7999 and repeats after 1000 pages, so n = 0 and n = 1000 give the same
  // text. Neighbouring values of n always differ.
  int rpm = 7000 + n % 1000;
  return "Y; 88  0 86 C 96 C4 " + std::to_string(rpm) + "179 1.52 0.40 49.8 Dents=(0,1,0,0,0,0,0,0)\n;179.2;" +
         std::to_string(rpm) + ";8800;86;96;49.8;20.7;";
}
const char* const kHeader =
    ";GT_BROADCAST;VelmoraGT;*Ines Calder;.\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve;4;84.900;84.900,MANT=0";

struct Percentiles {
  double median;
  double p99;
  double max;
};
// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty: size() -
// 1 would wrap around and back() would have no element. Callers check the count first or are sure
// to have added values.
Percentiles percentiles(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The index is rounded down, without interpolation. For 300 values the median is at 0.5 * 299 =
  // 149.5, index 149, and the p99 at 296.01, index 296.
  auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
  return {at(0.5), at(0.99), values.back()};
}

// Clients that read all the time on threads of their own, keeping the last sequence seen.
class ReaderCrowd {
 public:
  // last_ gets its full size here because atomics cannot be moved, which rules out growing the
  // vector later. The clients are connected one after another before any thread starts, so
  // clients_ no longer changes while the threads index it.
  ReaderCrowd(std::uint16_t port, int count) : last_(static_cast<std::size_t>(count)) {
    for (int i = 0; i < count; ++i) {
      clients_.push_back(std::make_unique<WsClient>());
      // From ten addresses, as from several PCs: within what one address may keep open.
      clients_.back()->setSource("127.0.0." + std::to_string(2 + i % 10));
      // 101 is the HTTP status for a completed WebSocket upgrade. A client that failed is counted
      // but keeps its place, so index i means the same client in clients_ and last_.
      if (clients_.back()->connect(port) != 101) ++failed_;
    }
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] {
        while (!stop_) {
          // The 200 ms limit bounds how long finish() waits for this thread to notice stop_. An
          // empty result means either silence or a closed connection, and closed() tells them
          // apart.
          std::optional<std::string> text = clients_[static_cast<std::size_t>(i)]->read(std::chrono::milliseconds(200));
          if (!text) {
            if (clients_[static_cast<std::size_t>(i)]->closed()) return;
            continue;
          }
          // Thread i is the only writer of last_[i], and current() reads it from the measuring
          // thread. The JSON parsing costs time in this process, not in the server whose CPU is
          // measured.
          last_[static_cast<std::size_t>(i)] = nlohmann::json::parse(*text)["sequence"].get<std::uint64_t>();
          ++messages_;
        }
      });
    }
  }
  // The threads hold `this` and use the members, so they must be joined before the members go.
  // Destroying a joinable std::thread would also end the program. finish() may run twice, as it
  // skips threads already joined.
  ~ReaderCrowd() { finish(); }
  void finish() {
    stop_ = true;
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  int failed() const { return failed_; }
  std::uint64_t messages() const { return messages_; }
  // How many clients have seen `sequence` already.
  int current(std::uint64_t sequence) const {
    int count = 0;
    // At least `sequence`, not equal to it: a client may already have received a later state.
    // Clients without a message yet stand at 0.
    for (const auto& last : last_) count += last.load() >= sequence ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::unique_ptr<WsClient>> clients_;
  std::vector<std::atomic<std::uint64_t>> last_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> messages_{0};
  int failed_ = 0;
};

// Writes the score and telemetry pages at the given rates for `seconds`.
void writeAtRates(const Segments& segments, double scorePerSecond, double telemetryPerSecond, double seconds) {
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Due times in seconds since the start. Each moves on by a fixed period rather than from the
  // moment of writing, so a late pass does not lower the rate; a backlog is worked off one page
  // per pass. At 2 per second for 5 seconds the score page is due at 0, 0.5 and so on to 4.5, ten
  // writes.
  double nextScore = 0.0, nextTelemetry = 0.0;
  int n = 0;
  while (Clock::now() < end) {
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (scorePerSecond > 0 && t >= nextScore) {
      segments.write(kScoreName, racePage(n++));
      nextScore += 1.0 / scorePerSecond;
    }
    if (telemetryPerSecond > 0 && t >= nextTelemetry) {
      segments.write(kTelemetryName, telemetryPage(n++));
      nextTelemetry += 1.0 / telemetryPerSecond;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// 100 means one core kept busy, so several threads together can exceed it: 0.05 s of CPU over 10 s
// is 0.5. `seconds` sets the length only when `during` is empty; otherwise the measurement lasts
// as long as `during` runs.
double cpuPercentOver(pid_t pid, double seconds, const std::function<void()>& during) {
  double before = cpuSeconds(pid);
  auto start = Clock::now();
  if (during) {
    during();
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  // Measured rather than taken from `seconds`, because a sleep may overrun and `during` takes its
  // own time.
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * (cpuSeconds(pid) - before) / wall;
}

bool eventuallyCurrent(const ReaderCrowd& crowd, int count, std::uint64_t sequence) {
  // `count` has to be the size of the crowd, since the comparison is for equality. Lagging clients
  // get two seconds to catch up.
  return eventually([&] { return crowd.current(sequence) == count; }, std::chrono::milliseconds(2000));
}

std::uint64_t serverSequence(std::uint16_t port) {
  nlohmann::json state = getJson(port, "/api/state");
  return state.is_object() ? state["sequence"].get<std::uint64_t>() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora-overlay-bench PATH_TO_VELMORA_OVERLAY\n");
    return 2;
  }
  // Writing to a connection the server has closed then fails with an error instead of ending this
  // program. An ignored signal stays ignored across exec, so the server starts with the same
  // setting.
  signal(SIGPIPE, SIG_IGN);
  Segments segments;  // sets VELMORA_SHM_PREFIX for the server started below
  // The pages are in place before the server starts, so that its first state can already hold
  // them.
  segments.write(kScoreName, racePage(0));
  segments.write(kTelemetryName, telemetryPage(0));
  segments.write(kDebugName, kHeader);

  std::string log = "/tmp/velmora-overlay-bench-" + std::to_string(getpid()) + ".log";
  ServerProcess server;
  if (!startServer(argv[1], log, &server)) {
    std::fprintf(stderr, "velmora-overlay did not start:\n%s", fileText(log).c_str());
    // The check matters: after a failed fork pid is still -1, and kill with -1 signals every
    // process the user may signal.
    if (server.pid > 0) kill(server.pid, SIGKILL);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  nlohmann::json first = getJson(server.port, "/api/state");
  // The first test guards the others, as looking up a key in a JSON value that is neither an
  // object nor null throws. A missing key comes out as null and counts as not parsed.
  bool parsed = first.is_object() && first["score"].is_object() && first["telemetry"].is_object();
  std::printf("velmora-overlay %s, pid %d, port %u; the pages %s\n", argv[1], static_cast<int>(server.pid),
              static_cast<unsigned>(server.port),
              parsed ? "parse" : "do NOT parse (figures cover the server without the parser's work)");
  std::printf("memory at start: %ld KiB resident\n", residentKiB(server.pid));

  // 1. Segment write to WebSocket message, one client, writes at random phases of the poll.
  {
    WsClient client;
    // The read takes the message that follows the connection. Left in place, it would answer the
    // first timed read below and shift every pair of write and message by one.
    if (client.connect(server.port) != 101 || !client.read()) {
      std::fprintf(stderr, "no WebSocket connection\n");
      kill(server.pid, SIGTERM);
      return 1;
    }
    // A fixed seed gives the same sequence of delays on each run, so that runs can be compared.
    std::mt19937 random(7);
    std::vector<double> latencies;
    for (int i = 1; i <= 300; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
      // Taken before the write, so the cost of writing the segment is part of the latency.
      auto written = Clock::now();
      segments.write(kScoreName, racePage(100000 + i));
      std::optional<std::string> message = client.read(std::chrono::milliseconds(2000));
      // Going on after a missed message would let a late one be matched with the next write.
      // Stopping leaves fewer than 300 values, and the count is printed in place of percentiles.
      if (!message) break;
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    }
    if (latencies.size() == 300) {
      Percentiles p = percentiles(latencies);
      std::printf("segment write to WebSocket message (300 writes): median %.1f ms, p99 %.1f ms, max %.1f ms "
                  "(budget: median 50 ms)%s\n",
                  p.median, p.p99, p.max, p.median <= 50.0 ? "" : "  OVER BUDGET");
    } else {
      std::printf("segment write to WebSocket message: only %zu of 300 writes arrived\n", latencies.size());
    }
  }

  // 1b. The same on a network's segment size: a message of several segments
  //     ends with a short one, which waits for the acknowledgement of the
  //     ones before it (that the receiver delays) unless the server's socket
  //     sends at once (TCP_NODELAY).
  {
    WsClient client;
    // Set before connecting, because TCP settles the segment size in the handshake. 1460 is an
    // Ethernet frame's 1500 bytes less 20 for the IPv4 header and 20 for the TCP header; loopback
    // would otherwise allow far larger segments.
    client.setSegmentSize(1460);
    if (client.connect(server.port) != 101 || !client.read()) {
      std::fprintf(stderr, "no WebSocket connection\n");
      kill(server.pid, SIGTERM);
      return 1;
    }
    std::mt19937 random(11);
    std::vector<double> latencies;
    for (int i = 1; i <= 300; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
      auto written = Clock::now();
      segments.write(kScoreName, racePage(300000 + i));
      std::optional<std::string> message = client.read(std::chrono::milliseconds(2000));
      if (!message) break;
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    }
    if (latencies.size() == 300) {
      Percentiles p = percentiles(latencies);
      std::printf("the same with 1460-byte TCP segments, as on Ethernet: median %.1f ms, p99 %.1f ms, max %.1f ms "
                  "(budget: p99 within 5 ms of the loopback figure, with TCP_NODELAY)\n",
                  p.median, p.p99, p.max);
    } else {
      std::printf("1460-byte TCP segments: only %zu of 300 writes arrived\n", latencies.size());
    }
  }

  // 2. CPU with nothing changing.
  double idle0 = cpuPercentOver(server.pid, 10.0, nullptr);
  std::printf("CPU, nothing changing, no client: %.2f%% of a core (budget: under 1%%)%s\n", idle0,
              idle0 < 1.0 ? "" : "  OVER BUDGET");
  {
    ReaderCrowd one(server.port, 1);
    double idle1 = cpuPercentOver(server.pid, 5.0, nullptr);
    std::printf("CPU, nothing changing, 1 client: %.2f%% of a core\n", idle1);
  }
  {
    ReaderCrowd hundred(server.port, 100);
    double idle100 = cpuPercentOver(server.pid, 5.0, nullptr);
    std::printf("CPU, nothing changing, 100 clients: %.2f%% of a core; %ld KiB resident\n", idle100,
                residentKiB(server.pid));
  }

  // 3. The plug-in's rates: in real time the score page changes twice a second
  //    (every scoring update) and the telemetry page on most telemetry updates;
  //    the demo plays 60 times faster, with a score page every 8 ms.
  struct Rate {
    // Rates are writes per second; writeAtRates leaves out a page whose rate is 0.
    const char* name;
    double score;
    double telemetry;
  };
  const Rate rates[] = {{"real time (score 2/s, telemetry 50/s)", 2, 50}, {"the demo's speed (score 120/s, telemetry 120/s)", 120, 120}};
  for (const Rate& rate : rates) {
    ReaderCrowd ten(server.port, 10);
    // Subtracted below, so that messages received before this point are left out. The difference
    // adds up the deliveries to the ten clients: one state that reaches them all counts ten times.
    std::uint64_t messagesBefore = ten.messages();
    double cpu = cpuPercentOver(server.pid, 5.0, [&] { writeAtRates(segments, rate.score, rate.telemetry, 5.0); });
    // Asked for once the writing is over, which gives the crowd a fixed target to reach.
    std::uint64_t last = serverSequence(server.port);
    bool caughtUp = eventuallyCurrent(ten, 10, last);
    std::printf("CPU at %s with 10 clients: %.2f%% of a core; %llu messages sent; all clients current: %s\n",
                rate.name, cpu, static_cast<unsigned long long>(ten.messages() - messagesBefore),
                caughtUp ? "yes" : "NO");
  }

  // 4. 100 clients and one that stopped reading.
  {
    asio::io_context io;
    tcp::socket stalled(io);
    stalled.open(tcp::v4());
    // A small buffer, set before connecting so that it already limits the window offered in the
    // handshake. It fills after little data, and from then on what the server sends has to wait on
    // its side.
    stalled.set_option(asio::socket_base::receive_buffer_size(1024));
    stalled.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
    // The upgrade is written by hand on a plain socket, and nothing reads from it afterwards, not
    // even the server's reply. This is what makes the client stall.
    asio::write(stalled, asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                  "Sec-WebSocket-Version: 13\r\n\r\n")));
    ReaderCrowd hundred(server.port, 100);
    std::vector<double> lags;
    // The length comes from the loop, not from the 10.0: 100 rounds of 20 ms and 30 ms sleep plus
    // the wait for the crowd, so at least 5 seconds.
    double cpu = cpuPercentOver(server.pid, 10.0, [&] {
      for (int i = 0; i < 100; ++i) {
        segments.write(kScoreName, racePage(200000 + i));
        segments.write(kTelemetryName, telemetryPage(200000 + i));
        auto written = Clock::now();
        // Gives the server time to take in both writes, so that the sequence asked for next covers
        // them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::uint64_t sequence = serverSequence(server.port);
        // The two-second limit keeps one lagging client from holding up the run; such a round
        // enters the list as about 2000 ms.
        while (hundred.current(sequence) < 100 && Clock::now() - written < std::chrono::seconds(2)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        lags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
    Percentiles p = percentiles(lags);
    std::uint64_t last = serverSequence(server.port);
    std::printf("100 clients and 1 stalled, 100 changes at 20/s: all 100 current after each change within "
                "median %.1f ms, max %.1f ms; at the end %d of 100 current; CPU %.2f%% of a core; %ld KiB resident\n",
                p.median, p.max, hundred.current(last), cpu, residentKiB(server.pid));
    std::printf("  (each figure includes the 20 ms this program waits before it looks)\n");
  }

  // 5. Crowds from the network without the token: 300 connections from 30
  //    addresses sending their headers a byte every half second, 100
  //    WebSocket clients from one more address, each opened again as soon as
  //    it is closed; a source on this PC reloads every second.
  {
    // Connected before the crowds, this client shows whether an established connection keeps its
    // updates while others press in. Its first message is read off so that the loop's reads pair
    // with the writes.
    WsClient stays;
    stays.connect(server.port);
    stays.read();
    Crowd slow(server.port, Crowd::Kind::SlowHeader, addresses(2, 30), 10);
    Crowd idle(server.port, Crowd::Kind::IdleWebSocket, {"127.0.0.40"}, 100);
    // Lets the crowds build up before anything is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    int reloads = 0, reloaded = 0;
    std::vector<double> latencies;
    std::mt19937 random(5);
    auto end = Clock::now() + std::chrono::seconds(10);
    auto nextReload = Clock::now();
    int n = 0;
    while (Clock::now() < end) {
      if (Clock::now() >= nextReload) {
        nextReload += std::chrono::seconds(1);
        ++reloads;
        WsClient source;
        // A reload counts only if the upgrade, the first message and the page all succeed. It
        // happens before `written` is taken, so its duration is not part of the latencies.
        if (source.connect(server.port) == 101 && source.read() && httpGet(server.port, "/overlay/tower").status == 200)
          ++reloaded;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
      auto written = Clock::now();
      segments.write(kScoreName, racePage(400000 + n++));
      // Two seconds of silence end the whole measurement early, and the printed number of writes
      // is then smaller.
      if (!stays.read(std::chrono::milliseconds(2000))) break;
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
    }
    Percentiles p = latencies.empty() ? Percentiles{0, 0, 0} : percentiles(latencies);
    std::printf("crowds of 300 slow headers and 100 idle WebSocket clients (closed for room %d and %d times): "
                "%d of %d reloads got in; %zu writes to a client that stayed, median %.1f ms, p99 %.1f ms, "
                "max %.1f ms; CPU spent in the crowds' churn included\n",
                slow.closures(), idle.closures(), reloaded, reloads, latencies.size(), p.median, p.p99, p.max);
  }

  kill(server.pid, SIGTERM);
  int status = 0;
  // Waits until the server has really exited and reaps it. The status printed next is -1 if a
  // signal ended it rather than a normal exit.
  waitpid(server.pid, &status, 0);
  std::printf("server stopped with exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  // The second server logs to the same path. If the old file remained, startServer could find the
  // first server's line before the new child empties the file, and return a dead port.
  std::remove(log.c_str());

  // 6. A 30 MB file of --assets fetched by 200 clients that never read.
  {
    std::string folder = "/tmp/velmora-overlay-bench-assets-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::size_t kLarge = 30u << 20;
    {
      std::ofstream file(folder + "/large.bin", std::ios::binary);
      std::string piece(1 << 20, 'v');
      // Thirty pieces of 1 MiB give exactly kLarge, 31457280 bytes.
      for (std::size_t written = 0; written < kLarge; written += piece.size()) file.write(piece.data(), piece.size());
    }
    ServerProcess files;
    if (!startServer(argv[1], log, &files, folder)) {
      std::fprintf(stderr, "velmora-overlay --assets did not start:\n%s", fileText(log).c_str());
      if (files.pid > 0) kill(files.pid, SIGKILL);
      return 1;
    }
    WsClient graphic;
    graphic.connect(files.port);
    graphic.read();
    // Taken after the graphic has connected, so that its connection is not counted as growth
    // caused by the downloads.
    long before = residentKiB(files.pid);
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> clients;
    // From 25 addresses, 8 each: within the share of connections an address may keep waiting.
    const std::string request = "GET /static/large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const std::string& source : addresses(2, 25)) {
      for (int i = 0; i < 8; ++i) {
        auto socket = std::make_unique<tcp::socket>(io);
        socket->open(tcp::v4());
        // Keeps the kernel on this side from absorbing much of the file, so nearly all of it
        // remains for the server to hold back.
        socket->set_option(asio::socket_base::receive_buffer_size(4096));
        // Port 0 lets the kernel choose; only the source address matters. 25 addresses with 8
        // sockets each make the 200 clients.
        socket->bind(tcp::endpoint(asio::ip::make_address(source), 0));
        socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), files.port));
        asio::write(*socket, asio::buffer(request));
        clients.push_back(std::move(socket));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Sampled 1.5 seconds after the last request, with the sockets still open and unread, and
    // before the updates below begin.
    long during = residentKiB(files.pid);
    std::vector<double> latencies;
    for (int i = 0; i < 50; ++i) {
      auto written = Clock::now();
      segments.write(kScoreName, racePage(500000 + i));
      if (!graphic.read(std::chrono::milliseconds(2000))) break;
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Percentiles p = latencies.empty() ? Percentiles{0, 0, 0} : percentiles(latencies);
    // Signed, because resident memory can also shrink. The budget it is compared with is 31457280
    // plus half of that, over 1024: 46080 KiB.
    long grown = during - before;
    std::printf("a 30 MiB asset fetched by 200 clients that do not read: %ld KiB resident before, %ld KiB during "
                "(+%ld KiB; budget: under the file and half again, %zu KiB); a graphic's updates meanwhile: "
                "median %.1f ms, max %.1f ms%s\n",
                before, during, grown, (kLarge + kLarge / 2) / 1024, p.median, p.max,
                grown < static_cast<long>((kLarge + kLarge / 2) / 1024) ? "" : "  OVER BUDGET");
    // Closes the unread downloads before the server is asked to stop. The folder is removed only
    // after waitpid, when the server no longer serves from it.
    clients.clear();
    kill(files.pid, SIGTERM);
    waitpid(files.pid, &status, 0);
    std::filesystem::remove_all(folder);
    std::remove(log.c_str());
  }
  return 0;
}
