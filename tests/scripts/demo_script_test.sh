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
VELMORA_OVERLAY_PORT=0 timeout 120 bash "$source_dir/scripts/demo.sh" "$scratch/build" --once --fast --record \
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
  VELMORA_OVERLAY_PORT=0 timeout 120 script -qec "bash '$source_dir/scripts/demo.sh' '$scratch/build' --once --speed 600" \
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

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "demo script: a short summary, the transcript and the recording in their files"
