#include "bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/output_channel.h"

using velmora::OutputChannel;

namespace {

std::atomic<std::uint64_t> gAllocations{0};
thread_local std::uint64_t tAllocations = 0;

double percentile(std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

FloorRecords::FloorRecords() : update("Bench Ring") {
  char name[32];
  for (int i = 0; i < kCars; ++i) {
    std::snprintf(name, sizeof name, "Driver Number%02d", i);
    update.addCar(name, "Vortex GT", i + 1);
  }
  update.record();
}

std::uint64_t allocationCount() { return gAllocations.load(std::memory_order_relaxed); }
std::uint64_t allocationCountOfThisThread() { return tAllocations; }

double floorNanoseconds() {
  // One 60-car scoring update's records copied, and one full page written.
  static FloorRecords records;
  static OutputChannel channel("Global\\BenchFloor");
  static char page[2000];
  std::memset(page, 'x', sizeof page - 1);
  page[sizeof page - 1] = '\0';
  channel.write(page);  // makes the segment, untimed
  // Measured again beside every figure, so a load that comes and goes on a
  // shared machine weighs on the figure and its floor alike; of two rounds
  // the quieter median counts.
  std::vector<double> samples;
  samples.reserve(5000);
  double best = 0;
  for (int round = 0; round < 2; ++round) {
    samples.clear();
    for (int i = 0; i < 5000; ++i) {
      auto start = std::chrono::steady_clock::now();
      records.copy();
      channel.write(page);
      auto stop = std::chrono::steady_clock::now();
      samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    }
    std::sort(samples.begin(), samples.end());
    double median = percentile(samples, 0.5);
    if (round == 0 || median < best) best = median;
  }
  channel.close();
  return best;
}

void reportSamples(benchmark::State& state, std::vector<double>& samples, std::uint64_t allocations,
                   std::uint64_t calls) {
  std::sort(samples.begin(), samples.end());
  double median = percentile(samples, 0.5);
  state.counters["median_us"] = median / 1000.0;
  state.counters["p99_us"] = percentile(samples, 0.99) / 1000.0;
  state.counters["allocs_per_call"] = calls ? static_cast<double>(allocations) / static_cast<double>(calls) : 0;
  double floor = floorNanoseconds();
  state.counters["x_floor"] = floor > 0 ? median / floor : 0;
  state.counters["floor_us"] = floor / 1000.0;
}

void checkBudget(benchmark::State& state, double medianBudgetUs, double p99BudgetUs, bool noAllocation) {
  double median = state.counters["median_us"];
  double p99 = state.counters["p99_us"];
  double allocations = state.counters["allocs_per_call"];
  bool within = median <= medianBudgetUs && (p99BudgetUs <= 0 || p99 <= p99BudgetUs) &&
                (!noAllocation || allocations == 0);
  state.counters["budget_median_us"] = medianBudgetUs;
  state.counters["budget_p99_us"] = p99BudgetUs;
  state.counters["within_budget"] = within ? 1 : 0;
}

}  // namespace bench
