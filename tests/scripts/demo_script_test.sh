#!/usr/bin/env bash
# scripts/demo.sh as a newcomer runs it without a terminal: a few lines of
# summary with the overlay's URL, the viewer's transcript in a file, and a
# clear word when the build folder lacks the programs.
#   tests/scripts/demo_script_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL demo script: $*"; failed=1; }

# A build folder of its own, so that no other run's demo-run is touched.
mkdir -p "$scratch/build/tools" "$scratch/build/overlay"
ln -s "$build/libvelmora.so" "$scratch/build/libvelmora.so"
ln -s "$build/tools/velmora-host" "$scratch/build/tools/velmora-host"
ln -s "$build/tools/velmora-viewer" "$scratch/build/tools/velmora-viewer"
ln -s "$build/overlay/velmora-overlay" "$scratch/build/overlay/velmora-overlay"

set +e
VELMORA_OVERLAY_PORT=0 timeout 600 bash "$source_dir/scripts/demo.sh" "$scratch/build" --once --fast --record \
  >"$scratch/out.txt" 2>&1 </dev/null
status=$?
set -e
out=$(cat "$scratch/out.txt")
[ "$status" -eq 0 ] || fail "exit status $status:"$'\n'"$out"
grep -q '^Broadcast graphics: open http://127\.0\.0\.1:[0-9]*/ in a browser' <<<"$out" || fail "no overlay URL:"$'\n'"$out"
grep -q '^run 1: played to the end$' <<<"$out" || fail "no line for the run:"$'\n'"$out"
[ "$(wc -l <<<"$out")" -le 14 ] || fail "more than a short summary ($(wc -l <<<"$out") lines)"
[ "$(wc -l <"$scratch/build/demo-transcript.txt")" -gt 1000 ] || fail "the viewer's transcript is not in demo-transcript.txt"
grep -q 'Velmora TV started; its settings' "$scratch/build/demo-run/Plugins/Velmora/Velmora.log" ||
  fail "the plug-in wrote no settings report"
# The recording outlives the next run's fresh working folder.
[ "$(find "$scratch/build/demo-recordings" -name '*.vrec' | wc -l)" -eq 1 ] || fail "the recording is not in demo-recordings"
grep -q "session recordings (kept between runs): $scratch/build/demo-recordings/ (1 files)" <<<"$out" ||
  fail "the summary does not name the recordings:"$'\n'"$out"

# The demo's league: the shipped roster in its folder, named in the summary.
cmp -s "$scratch/build/demo-league/roster.csv" "$source_dir/tools/sim_host/demo-league/roster.csv" ||
  fail "the demo's league has not the shipped roster"
grep -q "the league's results (kept between runs): $scratch/build/demo-league/results/" <<<"$out" ||
  fail "the summary does not name the league's results:"$'\n'"$out"

# In a terminal the live view keeps the URL in its status line all the while.
if command -v script >/dev/null; then
  set +e
  VELMORA_OVERLAY_PORT=0 timeout 600 script -qec "bash '$source_dir/scripts/demo.sh' '$scratch/build' --once --speed 600" \
    "$scratch/tty.txt" >/dev/null 2>&1 </dev/null
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "the run in a terminal ended with status $status"
  url=$(sed -n 's/^Broadcast graphics: open \(http:[^ ]*\) in a browser.*/\1/p' "$scratch/tty.txt" | tr -d '\r' | head -n 1)
  [ -n "$url" ] || fail "the run in a terminal printed no URL"
  frames=$(grep -a -c "graphics: $url  host: Race" "$scratch/tty.txt")
  [ "$frames" -gt 0 ] || fail "the live view's status line does not show $url during the race"
fi

set +e
missing=$(bash "$source_dir/scripts/demo.sh" "$scratch/nothing-here" --once 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] || fail "a missing build folder gives status $status"
grep -q "has no velmora-host .*: build it first with" <<<"$missing" || fail "a missing build folder says: $missing"

# The script without a terminal, on overlay port PORT: its lines in `out`, its exit in `status`.
demo() {  # PORT ARGUMENTS...
  local port=$1
  shift
  set +e
  out=$(VELMORA_OVERLAY_PORT=$port timeout 600 bash "$source_dir/scripts/demo.sh" "$@" 2>&1 </dev/null)
  status=$?
  set -e
}

# A bad host option, a pace given twice, a file that is no library: a line
# that says so, exit 2, before any URL is printed.
for case in "--speed abc|the speed is a number above 0" "--speed 10 --fast|both set the pace: give one"; do
  options=${case%%|*}
  said=${case#*|}
  # shellcheck disable=SC2086
  demo 0 "$scratch/build" --once $options
  [ "$status" -eq 2 ] || fail "$options gives status $status: $out"
  grep -q -- "$said" <<<"$out" || fail "$options says: $out"
  ! grep -q 'Broadcast graphics' <<<"$out" || fail "$options printed the URLs before failing: $out"
done
set +e
out=$("$build/tools/velmora-host" --check "$source_dir/README.md" 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] || fail "a file that is no library gives status $status: $out"
grep -q "README.md: not a plug-in library (give the libvelmora.so a build makes" <<<"$out" ||
  fail "a file that is no library says: $out"

# The overlay's port: one that is no port, or one that is taken, is refused;
# nothing else starts.
holder_port_file="$scratch/held-port"
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(300)' "$holder_port_file" &
holder=$!
for i in $(seq 1 600); do [ -s "$holder_port_file" ] && break; sleep 0.1; done
held=$(cat "$holder_port_file")
for case in "abc|the overlay's port is a number from 1 to 65535" "70000|the overlay's port is a number from 1 to 65535" \
            "$held|cannot listen on VELMORA_OVERLAY_PORT=$held"; do
  port=${case%%|*}
  said=${case#*|}
  demo "$port" "$scratch/build" --once --fast
  [ "$status" -eq 2 ] || fail "VELMORA_OVERLAY_PORT=$port gives status $status: $out"
  grep -q -- "$said" <<<"$out" || fail "VELMORA_OVERLAY_PORT=$port says: $out"
  ! grep -q '^run 1' <<<"$out" || fail "VELMORA_OVERLAY_PORT=$port played all the same: $out"
done
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# From another folder, a build folder named relative to the repository.
elsewhere="$scratch/a/b/c/d/e"
mkdir -p "$elsewhere"
relative=$(realpath --relative-to="$source_dir" "$scratch/build")
set +e
out=$(cd "$elsewhere" && VELMORA_OVERLAY_PORT=0 timeout 600 bash "$source_dir/scripts/demo.sh" "$relative" --once --fast \
  2>&1 </dev/null)
status=$?
set -e
[ "$status" -eq 0 ] || fail "run from another folder: status $status: $out"

# A second demo from the same build folder is refused while the first plays.
# (--foreground: a TERM to timeout goes to the script alone, as a Ctrl-C would.)
VELMORA_OVERLAY_PORT=0 timeout --foreground 1200 bash "$source_dir/scripts/demo.sh" "$scratch/build" --speed 1 \
  >"$scratch/first.txt" 2>&1 </dev/null &
first=$!
for i in $(seq 1 1200); do grep -q 'Broadcast graphics' "$scratch/first.txt" && break; sleep 0.1; done
demo 0 "$scratch/build" --once --fast
[ "$status" -eq 2 ] || fail "a second demo from one build folder gives status $status: $out"
grep -q "another demo is playing from $scratch/build" <<<"$out" || fail "a second demo says: $out"
kill -TERM "$first" 2>/dev/null || true
set +e
wait "$first"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the first demo, stopped, ended with status $status: $(cat "$scratch/first.txt")"

# Ctrl-C in a terminal under make: the demo shuts down and make says 0.
printf 'demo:\n\t@bash %s %s --speed 1\n' "$source_dir/scripts/demo.sh" "$scratch/build" >"$scratch/Makefile"
set +e
VELMORA_OVERLAY_PORT=0 timeout 1200 python3 - "$scratch/Makefile" "$scratch/make-tty.txt" <<'PYTHON'
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp("make", ["make", "-s", "-f", sys.argv[1], "demo"])
seen, interrupted = b"", False
deadline = time.monotonic() + 900
while time.monotonic() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.2)
    if ready:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        seen += data
    if not interrupted and b"host: Test day" in seen:
        os.write(fd, b"\x03")
        interrupted = True
_, status = os.waitpid(pid, 0)
open(sys.argv[2], "wb").write(seen)
sys.exit(os.waitstatus_to_exitcode(status) if interrupted else 99)
PYTHON
status=$?
set -e
[ "$status" -eq 0 ] || fail "Ctrl-C under make ends with status $status: $(tail -c 2000 "$scratch/make-tty.txt")"
grep -a -q "demo finished after 1 run(s), status 0" "$scratch/make-tty.txt" || fail "the demo under make did not finish"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "demo script: a short summary, the transcript and the recording in their files"
