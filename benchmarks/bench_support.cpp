/*
 * Counts heap allocations by replacing the global operator new, and turns timed samples in
 * nanoseconds into benchmark counters in microseconds. measureCalls takes the difference of two
 * allocation counts and passes it with the samples to reportSamples. The budget check reads the
 * counters written there, so it must run afterwards. The marks set at the end are left for
 * FloorLedger, which removes them before display.
 */
#include "bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<std::uint64_t> gAllocations{0};
thread_local std::uint64_t tAllocations = 0;

double percentile(std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  // Truncation rounds the rank down: with 10 samples, 0.99 gives 8.91, so index 8, the ninth
  // smallest.
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  ++tAllocations;
  // malloc(0) may return null, which would look like exhaustion, so a zero size asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

std::uint64_t allocationCount() { return gAllocations.load(std::memory_order_relaxed); }
std::uint64_t allocationCountOfThisThread() { return tAllocations; }

double quietestBlockMedian(const std::vector<double>& samplesInOrder, std::size_t block) {
  if (samplesInOrder.size() < block || block == 0) {
    std::vector<double> all = samplesInOrder;
    std::sort(all.begin(), all.end());
    return percentile(all, 0.5);
  }
  double quietest = 0;
  std::vector<double> part(block);
  // Only whole blocks count: 1200 samples in blocks of 500 give two medians, and the last 200 are
  // ignored.
  for (std::size_t at = 0; at + block <= samplesInOrder.size(); at += block) {
    std::copy(samplesInOrder.begin() + static_cast<std::ptrdiff_t>(at),
              samplesInOrder.begin() + static_cast<std::ptrdiff_t>(at + block), part.begin());
    std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(block / 2), part.end());
    const double median = part[block / 2];
    // The first block seeds the minimum, as the initial 0 would beat every real median.
    if (at == 0 || median < quietest) quietest = median;
  }
  return quietest;
}

void reportSamples(benchmark::State& state, std::vector<double>& samples, std::uint64_t allocations,
                   std::uint64_t calls) {
  // Must precede the sort, which destroys the measuring order that the blocks depend on.
  state.counters[kQuietMedian] = quietestBlockMedian(samples, kFloorBlock) / 1000.0;
  std::sort(samples.begin(), samples.end());
  double median = percentile(samples, 0.5);
  state.counters["median_us"] = median / 1000.0;
  state.counters["p99_us"] = percentile(samples, 0.99) / 1000.0;
  state.counters["allocs_per_call"] = calls ? static_cast<double>(allocations) / static_cast<double>(calls) : 0;
}

void checkBudget(benchmark::State& state, double medianBudgetUs, double p99BudgetUs, bool noAllocation) {
  double median = state.counters["median_us"];
  double p99 = state.counters["p99_us"];
  double allocations = state.counters["allocs_per_call"];
  // A p99 budget of 0 or less sets no limit; a median equal to its budget still passes.
  bool within = median <= medianBudgetUs && (p99BudgetUs <= 0 || p99 <= p99BudgetUs) &&
                (!noAllocation || allocations == 0);
  state.counters["budget_median_us"] = medianBudgetUs;
  state.counters["budget_p99_us"] = p99BudgetUs;
  state.counters["within_budget"] = within ? 1 : 0;
}

void compareWithFeedFloor(benchmark::State& state) { state.counters[kFeedFloorMark] = 1; }

// The ratio is unknown until the reporter has measured the floor, so only the limit is stored
// here.
void checkRatioBudget(benchmark::State& state, double mostTimesFloor) { state.counters[kRatioBudget] = mostTimesFloor; }

}  // namespace bench
