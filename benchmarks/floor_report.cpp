#include "floor_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "floor_rig.h"

namespace bench {

namespace {

// How far a floor measured beside a figure may sit from the floor's own
// benchmark before it is not the same floor.
constexpr double kAgreement = 0.10;
// Measurements of a floor, spread over a second or so, before one that
// disagrees is refused: a spell of load on a shared machine passes, a floor
// that is not one stays.
constexpr int kTries = 8;
constexpr std::chrono::milliseconds kBetweenTries{100};

double counter(const FloorLedger::Run& run, const char* name, double fallback = 0) {
  auto it = run.counters.find(name);
  return it == run.counters.end() ? fallback : static_cast<double>(it->second.value);
}

// Takes a counter the reporter reads and no table shows.
double takeMark(FloorLedger::Run& run, const char* name) {
  double value = counter(run, name);
  run.counters.erase(name);
  return value;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

// The budgets a figure's counters hold, in words.
std::string budgetText(const FloorLedger::Run& run) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  for (const auto& [name, value] : run.counters) {
    if (name.compare(0, 7, "budget_") != 0 || value.value <= 0) continue;
    const std::string what = name.substr(7);
    if (what == "median_us") add(number(value) + " us");
    else if (what == "p99_us") add("p99 " + number(value) + " us");
    else if (what == "x_floor") add(number(value) + "x floor");
    else add(what + " " + number(value));
  }
  return text;
}

}  // namespace

std::vector<FloorLedger::Run> FloorLedger::annotate(const std::vector<Run>& runs) {
  if (!runs.empty() && runs.front().benchmark_name() == lastName_ && runs.size() == lastAnnotated_.size())
    return lastAnnotated_;
  lastAnnotated_ = runs;
  for (Run& run : lastAnnotated_) annotateRun(run);
  lastName_ = runs.empty() ? std::string() : runs.front().benchmark_name();
  return lastAnnotated_;
}

void FloorLedger::annotateRun(Run& run) {
  const double ratioBudget = takeMark(run, kRatioBudget);
  const int own = static_cast<int>(takeMark(run, kFloorOwnMark));
  const bool feedFigure = takeMark(run, kFeedFloorMark) != 0 || own == 2;
  const double quietUs = takeMark(run, kQuietMedian);
  Row row;
  row.name = run.benchmark_name();
  row.holds = run.counters.count("within_budget") ? (counter(run, "within_budget") != 0 ? 1 : 0) : -1;
  if (run.error_occurred || !run.counters.count("median_us")) {
    row.budget = budgetText(run);
    if (run.error_occurred) row.floorName = "error: " + run.error_message;
    rows_.push_back(row);
    return;
  }
  row.medianUs = counter(run, "median_us");
  // A floor's own benchmark is read as the floor is measured: its quietest block.
  if (own == 1) ownPageUs_ = quietUs;
  if (own == 2) ownFeedUs_ = quietUs;

  // Each floor this figure is divided by, measured now and held to the
  // floor's own benchmark where that has run.
  auto floorFor = [&](FloorKind kind, std::vector<double>& kept, double& floorUs) -> std::string {
    const int index = kind == FloorKind::kFeed ? 1 : 0;
    const bool ownRun = own == index + 1;
    const double ownUs = ownFloorUs(index + 1);
    const char* which = kind == FloorKind::kFeed ? "feed floor" : "floor";
    if (ownUs <= 0) return std::string(which) + ": its own benchmark has not run";
    if (!ownRun && controlRatio_[index] <= 0) return std::string(which) + ": refused beside its own benchmark";
    // Beside its own benchmark the floor must read what the benchmark read;
    // beside any other figure, that too or stand to the machine's control
    // copy as it did then (the machine may have slowed down or sped up
    // since, the floor's share of it may not).
    FloorReading reading;
    double off = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kBetweenTries);
      reading = FloorRig::instance().measure(kind);
      if (!reading.problem.empty()) break;
      const double ratio = reading.medianNs / reading.controlNs;
      // As read, or as a share of the machine's speed at the time: a floor
      // that is not one (a fault or a mapping on every write) is far off both.
      off = std::fabs(reading.medianNs / 1000.0 - ownUs) / ownUs;
      if (!ownRun) off = std::min(off, std::fabs(ratio - controlRatio_[index]) / controlRatio_[index]);
      if (off <= kAgreement) {
        if (ownRun) controlRatio_[index] = ratio;
        break;
      }
    }
    floorUs = reading.medianNs / 1000.0;
    if (!reading.problem.empty()) return std::string(which) + ": " + reading.problem;
    if (off > kAgreement) {
      char text[200];
      if (ownRun) {
        std::snprintf(text, sizeof text, "%s %.3f us disagrees with its own benchmark's %.3f us", which, floorUs, ownUs);
      } else {
        std::snprintf(text, sizeof text,
                      "%s %.3f us (%.2fx the machine's control copy) disagrees with its own benchmark's %.3f us (%.2fx)",
                      which, floorUs, reading.medianNs / reading.controlNs, ownUs, controlRatio_[index]);
      }
      return text;
    }
    kept.push_back(floorUs);
    return "";
  };

  double pageUs = 0;
  std::string refusal = floorFor(FloorKind::kPage, pageFloorsUs_, pageUs);
  double feedUs = 0;
  if (refusal.empty() && feedFigure) refusal = floorFor(FloorKind::kFeed, feedFloorsUs_, feedUs);
  if (!refusal.empty()) {
    if (own) ownRefused_ = true;
    refusals_.push_back(row.name + ": " + refusal);
    row.floorName = "refused";
    row.budget = budgetText(run);
    rows_.push_back(row);
    run.error_occurred = true;
    run.error_message = refusal;
    return;
  }
  run.counters["floor_us"] = pageUs;
  run.counters["x_floor"] = row.medianUs / pageUs;
  row.floorName = "page";
  row.floorUs = pageUs;
  row.ratio = row.medianUs / pageUs;
  if (feedFigure) {
    run.counters["feed_floor_us"] = feedUs;
    run.counters["x_feed_floor"] = row.medianUs / feedUs;
    row.floorName = "feed";
    row.floorUs = feedUs;
    row.ratio = row.medianUs / feedUs;
  }
  if (ratioBudget > 0) {
    run.counters["budget_x_floor"] = ratioBudget;
    const bool ratioHolds = row.ratio <= ratioBudget;
    const bool before = row.holds != 0;  // no earlier budget, or one that holds
    row.holds = before && ratioHolds ? 1 : 0;
    run.counters["within_budget"] = row.holds;
  }
  row.budget = budgetText(run);
  rows_.push_back(row);
}

void FloorLedger::printTable(std::ostream& out) const {
  auto spread = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("not measured");
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.3f-%.3f us over %zu measurements (%.0f%% apart)", *low, *high, values.size(),
                  *low > 0 ? 100.0 * (*high - *low) / *low : 0.0);
    return std::string(text);
  };
  std::size_t width = 6;
  for (const Row& row : rows_) width = std::max(width, row.name.size());
  char line[512];
  out << "\nFigures against their floors (ratio: median / floor measured beside it)\n";
  std::snprintf(line, sizeof line, "%-*s %10s %-6s %9s %8s  %-28s %s\n", static_cast<int>(width), "figure",
                "median_us", "floor", "floor_us", "ratio", "budget", "holds");
  out << line;
  int failed = 0;
  for (const Row& row : rows_) {
    const char* holds = row.holds < 0 ? "-" : row.holds ? "yes" : "NO";
    if (row.holds == 0) ++failed;
    const bool measured = row.floorName == "page" || row.floorName == "feed";
    std::snprintf(line, sizeof line, "%-*s %10s %-6s %9s %8s  %-28s %s\n", static_cast<int>(width), row.name.c_str(),
                  row.medianUs > 0 ? number(row.medianUs).c_str() : "-",
                  measured ? row.floorName.c_str() : row.floorName.empty() ? "-" : row.floorName.c_str(),
                  measured ? number(row.floorUs).c_str() : "-",
                  measured ? (number(row.ratio) + "x").c_str() : "-", row.budget.empty() ? "-" : row.budget.c_str(),
                  holds);
    out << line;
  }
  out << "page floor (records in, one page out): own benchmark " << number(ownPageUs_) << " us; beside figures "
      << spread(pageFloorsUs_) << "\n";
  out << "feed floor (records in, page and feed snapshot out): own benchmark " << number(ownFeedUs_)
      << " us; beside figures " << spread(feedFloorsUs_) << "\n";
  out << failed << " budget(s) not held\n";
  for (const std::string& refusal : refusals_) out << "REFUSED " << refusal << "\n";
}

bool FloorReporter::ReportContext(const Context& context) {
  inner_->SetOutputStream(&GetOutputStream());
  inner_->SetErrorStream(&GetErrorStream());
  return inner_->ReportContext(context);
}

void FloorReporter::ReportRuns(const std::vector<Run>& runs) { inner_->ReportRuns(ledger_.annotate(runs)); }

void FloorReporter::Finalize() {
  inner_->Finalize();
  if (showsTable_) ledger_.printTable(GetOutputStream());
}

}  // namespace bench
