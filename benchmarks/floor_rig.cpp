#include "floor_rig.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "host/field_feed_channel.h"
#include "host_records_builder/scoring_update.h"
#include "output/field_feed.h"
#include "platform/platform.h"
#include "recorder/capture.h"
#include "wire/channels.h"

namespace bench {

namespace {

constexpr char kFeedSegment[] = "Global\\BenchFloorFeed";
constexpr int kBlocks = 10;
constexpr int kSamples = kBlocks * static_cast<int>(kFloorBlock);
// A floor whose writes fault this often is paying for a mapping, not for its bytes.
constexpr double kMostFaultsPerWrite = 0.01;

struct Usage {
  long faults = 0;
  long switches = 0;
};

Usage threadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return Usage{usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw + usage.ru_nivcsw};
}

}  // namespace

FloorRig& FloorRig::instance() {
  static FloorRig* rig = new FloorRig();  // never destroyed: its segments go with the process's prefix
  return *rig;
}

FloorRig::FloorRig() {
  velmora::host_records_builder::ScoringUpdate update("Bench Ring");
  char name[32];
  for (int i = 0; i < kCars; ++i) {
    std::snprintf(name, sizeof name, "Driver Number%02d", i);
    update.addCar(name, "Vortex GT", i + 1);
  }
  update.record();
  scoring_ = update.scoring;
  std::copy(update.cars.begin(), update.cars.end(), cars_);
  std::memset(controlFrom_, 'c', sizeof controlFrom_);
  std::memset(pageText_, 'x', kPageChars);
  pageText_[kPageChars] = '\0';
  feedBytes_ = velmora::fieldFeedBytes(kCars);
  for (std::size_t i = 0; i < sizeof feedSnapshot_; ++i) feedSnapshot_[i] = static_cast<unsigned char>(i * 7u);
  int error = 0;
  feedMapping_ = platform::createMapping(velmora::wire::systemName(kFeedSegment).c_str(),
                                         VELMORA_FIELD_FEED_SEGMENT_SIZE, &error);
  if (feedMapping_) {
    feedView_ = static_cast<unsigned char*>(platform::mapView(feedMapping_, VELMORA_FIELD_FEED_SEGMENT_SIZE, &error));
  }
  // Made and touched once here, so no measurement pays for the first mapping.
  run(FloorKind::kFeed);
}

void FloorRig::putFeed(void* context) {
  FloorRig& rig = *static_cast<FloorRig*>(context);
  // As the feed's writer does it: the sequence word odd, the bytes, the word even.
  std::atomic<std::uint32_t>& sequence = velmora::feedSequence(rig.feedView_);
  const std::uint32_t base = sequence.load(std::memory_order_relaxed) & ~1u;
  sequence.store(base + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  constexpr std::size_t kAfterSequence = offsetof(VelmoraFeedHeader, sequence) + sizeof(std::uint32_t);
  std::memcpy(rig.feedView_ + kAfterSequence, rig.feedSnapshot_ + kAfterSequence, rig.feedBytes_ - kAfterSequence);
  sequence.store(base + 2, std::memory_order_release);
}

bool FloorRig::writeFeed() {
  // Through the guard the feed's channel writes through (a cut segment must not fault).
  return feedView_ && platform::writeThroughView(feedMapping_, &FloorRig::putFeed, this);
}

std::string FloorRig::processProblem() {
  if (recording::capturing() || recording::watchingWrites()) return "a recording or replay is running in the process";
  const char* prefix = std::getenv(velmora::wire::kPrefixVariable);
  if (!prefix || !*prefix) return "the segments carry no prefix of this process";
  // Every segment of this process's prefix but the rig's own is a channel
  // some benchmark left open.
  std::string open;
  if (DIR* dir = opendir("/dev/shm")) {
    const std::string own[] = {std::string(prefix) + "Global\\BenchFloorPage", std::string(prefix) + kFeedSegment};
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.compare(0, std::strlen(prefix), prefix) != 0) continue;
      if (name == own[0] || name == own[1]) continue;
      open += (open.empty() ? "" : ", ") + name.substr(std::strlen(prefix));
    }
    closedir(dir);
  }
  if (!open.empty()) return "other segments open: " + open;
  return "";
}

FloorReading FloorRig::measure(FloorKind kind) {
  FloorReading reading;
  reading.problem = processProblem();
  std::vector<double> samples, control;
  samples.reserve(kSamples);
  control.reserve(kSamples);
  bool written = true;
  run(kind);  // warms what the figure before left cold
  copyBytes(controlTo_, controlFrom_, sizeof controlTo_);
  const std::size_t controlBytes = kind == FloorKind::kFeed ? sizeof controlTo_ : sizeof cars_;
  Usage faults;
  auto timeOne = [](auto&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
  };
  // Floor and control in turns, block by block, so a spell of load weighs on both.
  for (int block = 0; block < kBlocks; ++block) {
    for (std::size_t i = 0; i < kFloorBlock; ++i)
      control.push_back(timeOne([&] { copyBytes(controlTo_, controlFrom_, controlBytes); }));
    const Usage before = threadUsage();
    for (std::size_t i = 0; i < kFloorBlock; ++i) samples.push_back(timeOne([&] { written = run(kind) && written; }));
    const Usage after = threadUsage();
    faults.faults += after.faults - before.faults;
    faults.switches += after.switches - before.switches;
  }
  reading.medianNs = quietestBlockMedian(samples, kFloorBlock);
  reading.controlNs = quietestBlockMedian(control, kFloorBlock);
  reading.faultsPerWrite = static_cast<double>(faults.faults) / kSamples;
  reading.switchesPerWrite = static_cast<double>(faults.switches) / kSamples;
  if (reading.problem.empty() && !written) reading.problem = "a floor write failed (no segment)";
  if (reading.problem.empty() && reading.faultsPerWrite > kMostFaultsPerWrite) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f page faults per floor write", reading.faultsPerWrite);
    reading.problem = text;
  }
  return reading;
}

}  // namespace bench
