// The floors every host-call figure is divided by: the unavoidable cost of
// moving one update's bytes, measured on segments of this process's own with
// nothing else switched on. Two floors:
//   page floor: one 60-car scoring update's records copied in, one
//               2,000-byte page written to a segment;
//   feed floor: the same, and the field feed's 60-car snapshot written under
//               its sequence word, as every scoring update does.
// The floor's own benchmarks (floor_bench.cpp) time the same kernels through
// Google Benchmark, and the run's floor is checked against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include <cstring>

#include "host_api/host_records.h"
#include "host/output_channel.h"
#include "wire/field_feed.h"

namespace bench {

enum class FloorKind { kPage, kFeed };

// What one measurement of a floor found. `problem` is empty for a floor that
// can be reported; else it says why it cannot (a write that failed, a page
// fault on every write, a recording running, a segment not of this process).
struct FloorReading {
  double medianNs = 0;
  // A copy of the same kind between two buffers of the process's own,
  // measured in blocks between the floor's: how fast the machine was then.
  // A floor that is a floor moves with it.
  double controlNs = 0;
  double faultsPerWrite = 0;     // minor and major page faults of the timed writes
  double switchesPerWrite = 0;   // context switches, voluntary or not
  std::string problem;
};

class FloorRig {
 public:
  static constexpr int kCars = 60;

  // The process's one rig: its records and segments stay where they are, so
  // every measurement in a run copies the same bytes between the same places.
  static FloorRig& instance();

  // The kernels, inline so a timed loop holds them and nothing else.
  void copyRecords() {
    copyBytes(&scoringCopy_, &scoring_, sizeof scoring_);
    copyBytes(carsCopy_, cars_, sizeof cars_);
  }
  bool writePage() {
    if (remapEveryWrite) page_.close();
    return page_.write(pageText_, kPageChars) == velmora::OutputChannel::WriteResult::kWritten;
  }
  // A floor that is not one, to see the bench refuse it: the page segment
  // made and mapped afresh for every write (--floor_remap_every_write).
  static inline bool remapEveryWrite = false;
  bool writeFeed();
  bool run(FloorKind kind) {
    copyRecords();
    bool written = writePage();
    if (kind == FloorKind::kFeed) written = writeFeed() && written;
    return written;
  }

  // The floor over a few thousand back-to-back runs of the kernels (the
  // quietest median of blocks of them), with what the process was doing meanwhile.
  FloorReading measure(FloorKind kind);

  std::size_t feedBytes() const { return feedBytes_; }
  // Why the process is not fit to measure a floor in ("" when it is).
  static std::string processProblem();

 private:
  FloorRig();
  static void putFeed(void* rig);
  static void copyBytes(void* to, const void* from, std::size_t size) {
    std::memcpy(to, from, size);
    benchmark::ClobberMemory();
  }

  static constexpr std::size_t kPageChars = 1999;
  alignas(64) HostScoring scoring_{};
  alignas(64) HostVehicleScoring cars_[kCars]{};
  alignas(64) HostScoring scoringCopy_{};
  alignas(64) HostVehicleScoring carsCopy_[kCars]{};
  alignas(64) char pageText_[kPageChars + 1];
  velmora::OutputChannel page_{"Global\\BenchFloorPage"};
  void* feedMapping_ = nullptr;
  unsigned char* feedView_ = nullptr;
  std::size_t feedBytes_ = 0;
  alignas(64) unsigned char feedSnapshot_[VELMORA_FIELD_FEED_SEGMENT_SIZE];
  alignas(64) unsigned char controlFrom_[sizeof cars_ + kPageChars];
  alignas(64) unsigned char controlTo_[sizeof cars_ + kPageChars];
};

}  // namespace bench
