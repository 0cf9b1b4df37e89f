# Quick start: `make demo` runs the demo, `make test` runs every test suite.
# Both install what they need first.

JOBS ?= $(shell nproc)

.PHONY: deps demo test test-default test-sanitize test-windows test-package check-layers package build bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# Only what the demo runs: the plug-in, the host stand-in, the viewer and the
# overlay server (make build or make test builds the tests as well).
DEMO_TARGETS = velmora velmora-host velmora-viewer velmora-overlay velmora-results

demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh build/default

test: deps check-layers test-default test-sanitize test-windows test-package

test-default:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-sanitize:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Every layer a shared object that must resolve every symbol from the layers
# it uses, and every include between the layers' folders running down.
check-layers:
	@JOBS=$(JOBS) bash scripts/check-layers.sh

# The 32-bit Windows DLL, cross-built and tested under Wine.
test-windows:
	@bash scripts/windows-tests.sh

# The ZIP a Windows operator unpacks into the simulator's folder.
package: deps
	@bash scripts/package.sh

# The ZIP unpacked into an empty folder and its tree checked.
test-package:
	@bash scripts/package-test.sh

# Every figure with its median, 99th percentile, heap allocations per call and
# ratio to the floors measured beside it in the same run (the page floor, and
# for a scoring update the floor with the feed's bytes); budgeted figures show
# within_budget. The host calls' table (each figure, its floor, its ratio, its
# budget, whether it holds) is printed again at the very end. A floor the bench
# refused (one that disagrees with its own benchmark) fails the target after
# the overlay's figures have run. BENCH_ARGS passes more flags (e.g.
# --benchmark_filter=Race); pin it with BENCH_PIN (e.g. BENCH_PIN="taskset -c 3").
BENCH_TABLE = build/release/benchmarks/bench-table.txt
bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@rm -f $(BENCH_TABLE)
	@status=0; \
	$(BENCH_PIN) build/release/benchmarks/velmora-bench --benchmark_counters_tabular=true --table_out=$(BENCH_TABLE) $(BENCH_ARGS) || status=$$?; \
	build/release/overlay/velmora-overlay-bench build/release/overlay/velmora-overlay || status=$$?; \
	/usr/bin/python3 overlay/bench/render_bench.py --overlay build/release/overlay/velmora-overlay || status=$$?; \
	build/release/overlay/velmora-command-bench || status=$$?; \
	build/release/relay/velmora-relay-bench || status=$$?; \
	if [ -f $(BENCH_TABLE) ]; then cat $(BENCH_TABLE); fi; \
	exit $$status

FUZZ_SECONDS ?= 60

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
