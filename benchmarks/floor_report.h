// The run's reporter: beside every figure it measures the floors afresh
// (floor_rig.h), once the figure's benchmark is over and its channels are
// closed, and adds floor_us and x_floor (feed_floor_us and x_feed_floor for a
// scoring update's figure). A floor that disagrees with the floor's own
// benchmark, or that was measured in a process not fit for it, is refused:
// the figure gets no ratio, the table says why and the run fails. At the end
// it prints a short table: each figure, its floor, its ratio, its budget and
// whether it holds.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

class FloorLedger {
 public:
  using Run = benchmark::BenchmarkReporter::Run;

  // Adds the floors' counters to one benchmark's runs (the same runs
  // reach every reporter: they are measured once).
  std::vector<Run> annotate(const std::vector<Run>& runs);
  void printTable(std::ostream& out) const;
  // Floors refused in this run, each with its reason.
  const std::vector<std::string>& refusals() const { return refusals_; }

 private:
  struct Row {
    std::string name;
    double medianUs = 0;
    std::string floorName;  // "page", "feed", "" (no floor: not a per-call figure), "refused"
    double floorUs = 0;
    double ratio = 0;
    std::string budget;
    int holds = -1;  // -1: no budget
  };
  void annotateRun(Run& run);
  double ownFloorUs(int kind) const { return kind == 2 ? ownFeedUs_ : ownPageUs_; }

  std::string lastName_;
  std::vector<Run> lastAnnotated_;
  std::vector<Row> rows_;
  std::vector<std::string> refusals_;
  double ownPageUs_ = 0;  // the floors' own benchmarks, once they have run
  double ownFeedUs_ = 0;
  std::vector<double> pageFloorsUs_, feedFloorsUs_;
  double controlRatio_[2] = {0, 0};  // each floor over the control copy, beside its own benchmark
  bool ownRefused_ = false;
};

// Passes every call on to `inner`, with the runs as the ledger annotates
// them; the one that `showsTable` prints the table after the inner reporter's last line.
class FloorReporter : public benchmark::BenchmarkReporter {
 public:
  FloorReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, FloorLedger& ledger, bool showsTable)
      : inner_(std::move(inner)), ledger_(ledger), showsTable_(showsTable) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  FloorLedger& ledger_;
  bool showsTable_;
};

}  // namespace bench
