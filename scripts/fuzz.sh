#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a scratch copy of its corpus
# and prints executions per second and total executions of each.
set -euo pipefail
build=$(cd "${1:-build/fuzz}" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for fuzzer in "$build"/tests/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer" _fuzzer)
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  log="$build/$name.log"
  echo "== $name: ${seconds}s"
  # Corpus folders are given as absolute paths: the targets change their
  # working directory, and libFuzzer reads the seed files lazily.
  if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 -max_len=16384 -close_fd_mask=1 \
       -artifact_prefix="$build/$name-" "$scratch" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    execs=$(grep -a -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    rate=$(grep -a -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
    echo "   no finding; ${execs:-?} executions, ${rate:-?} per second"
  else
    status=1
    echo "   FINDING: see $log"; tail -30 "$log"
  fi
done
exit $status
