#!/usr/bin/env bash
# Plays the demo weekend: the host stand-in drives the freshly built plug-in
# library while the page viewer shows the three channels as a display program
# reads them. Exits with the host's status once the race's finish caption is over.
#   scripts/demo.sh [BUILD_DIR] [host options, e.g. --speed 1 for real time, --fast]
#   scripts/demo.sh [BUILD_DIR] --replay FILE [--speed N]   a recorded session instead, with the viewer
set -euo pipefail
build=${1:-build/default}
shift || true
export VELMORA_SHM_PREFIX=${VELMORA_SHM_PREFIX:-velmora-demo-$$-}

host="$build/tools/velmora-host"
viewer="$build/tools/velmora-viewer"
status="$build/demo-status.txt"
rm -f "$status"

viewer_pid=
stop_viewer() {
  if [ -n "$viewer_pid" ]; then
    kill -TERM "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=
  fi
}
trap stop_viewer EXIT

if [ -t 1 ]; then
  # The live view owns the terminal; the host's lines go to a log shown at the end.
  log="$build/demo-host.log"
  "$viewer" --status "$status" &
  viewer_pid=$!
  set +e
  "$host" --status "$status" "$@" "$build/libvelmora.so" >"$log" 2>&1
  result=$?
  set -e
  sleep 0.3
  stop_viewer
  cat "$log"
else
  "$viewer" --status "$status" &
  viewer_pid=$!
  set +e
  "$host" --status "$status" "$@" "$build/libvelmora.so"
  result=$?
  set -e
  sleep 0.3
  stop_viewer
fi
folder="$build/demo-run"
case " $* " in *" --replay "*) folder="$build/replay-run" ;; esac
echo "demo finished (host exit status $result); the host's working folder is $folder"
exit $result
