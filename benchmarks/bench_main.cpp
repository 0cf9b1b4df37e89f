// The benchmark executable's entry: Google Benchmark's run, with the floors'
// reporter around the console and file reporters, the floors' own
// benchmarks in every run (a filter keeps them), and a table at the end.
//   --table_out=FILE   the table is written to FILE as well (make bench
//                      prints it after the overlay's figures)
//   --floor_remap_every_write
//                      the floor's page segment is made and mapped afresh
//                      for every write: a floor that is not one, refused
// Exits non-zero when a floor was refused.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "floor_report.h"
#include "floor_rig.h"

namespace {

constexpr char kOwnFloors[] = "^BM_Floor_CopyRecords(AndWritePage|WritePageAndFeed)$";

std::string valueOf(const std::string& argument, const char* flag) {
  const std::string prefix = std::string("--") + flag + "=";
  return argument.compare(0, prefix.size(), prefix) == 0 ? argument.substr(prefix.size()) : std::string();
}

bool flagOn(const std::string& value) { return value == "true" || value == "1" || value == "yes"; }

std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(const std::string& format, bool tabular, bool colour) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  int options = benchmark::ConsoleReporter::OO_None;
  if (tabular) options |= benchmark::ConsoleReporter::OO_Tabular;
  if (colour) options |= benchmark::ConsoleReporter::OO_Color;
  return std::make_unique<benchmark::ConsoleReporter>(static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::string tableOut, format = "console", outFormat = "json", out;
  bool tabular = false;
  std::string colour = "auto";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string& argument = arguments[i];
    if (!valueOf(argument, "table_out").empty()) {
      tableOut = valueOf(argument, "table_out");
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i--));
      continue;
    }
    if (argument == "--floor_remap_every_write") {
      bench::FloorRig::remapEveryWrite = true;
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i--));
      continue;
    }
    std::string filter = valueOf(argument, "benchmark_filter");
    if (!filter.empty() && filter[0] != '-' && filter != "all" && filter != ".") {
      // The floors every figure is held to run in a filtered run too.
      argument = "--benchmark_filter=(" + filter + ")|" + kOwnFloors;
    }
    if (!valueOf(argument, "benchmark_format").empty()) format = valueOf(argument, "benchmark_format");
    if (!valueOf(argument, "benchmark_out_format").empty()) outFormat = valueOf(argument, "benchmark_out_format");
    if (!valueOf(argument, "benchmark_out").empty()) out = valueOf(argument, "benchmark_out");
    if (!valueOf(argument, "benchmark_counters_tabular").empty())
      tabular = flagOn(valueOf(argument, "benchmark_counters_tabular"));
    if (!valueOf(argument, "benchmark_color").empty()) colour = valueOf(argument, "benchmark_color");
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  int count = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  benchmark::Initialize(&count, pointers.data());
  if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return 1;

  // The rig's segments are made before any benchmark runs, on this process's prefix.
  bench::FloorRig::instance();
  bench::FloorLedger ledger;
  const bool colourOn = colour == "auto" ? isatty(STDOUT_FILENO) != 0 : flagOn(colour);
  bench::FloorReporter display(reporterFor(format, tabular, colourOn), ledger, format == "console");
  std::unique_ptr<bench::FloorReporter> file;
  if (!out.empty()) file = std::make_unique<bench::FloorReporter>(reporterFor(outFormat, false, false), ledger, false);
  benchmark::RunSpecifiedBenchmarks(&display, file.get());
  benchmark::Shutdown();
  if (!tableOut.empty()) {
    std::ofstream table(tableOut);
    ledger.printTable(table);
  }
  return ledger.refusals().empty() ? 0 : 1;
}
