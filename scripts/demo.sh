#!/usr/bin/env bash
# Plays the demo weekend: the host stand-in drives the freshly built plug-in
# library while the page viewer shows the three channels as a display program
# reads them, and the overlay server serves them as broadcast graphics (its URL
# is printed: open it in a browser). Exits with the host's status once the
# race's finish caption is over.
#   scripts/demo.sh [BUILD_DIR] [host options, e.g. --speed 1 for real time, --fast]
#   scripts/demo.sh [BUILD_DIR] --replay FILE [--speed N]   a recorded session instead, with the viewer and the overlay
# VELMORA_OVERLAY_PORT picks the overlay's port (default 8787; a free one when that is taken).
set -euo pipefail
build=${1:-build/default}
shift || true
export VELMORA_SHM_PREFIX=${VELMORA_SHM_PREFIX:-velmora-demo-$$-}

host="$build/tools/velmora-host"
viewer="$build/tools/velmora-viewer"
status="$build/demo-status.txt"
rm -f "$status"

overlay="$build/overlay/velmora-overlay"
overlay_log="$build/demo-overlay.log"

viewer_pid=
overlay_pid=
overlay_url=
stop_viewer() {
  if [ -n "$viewer_pid" ]; then
    kill -TERM "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
    viewer_pid=
  fi
}
stop_overlay() {
  if [ -n "$overlay_pid" ]; then
    kill -TERM "$overlay_pid" 2>/dev/null || true
    wait "$overlay_pid" 2>/dev/null || true
    overlay_pid=
  fi
}
trap 'stop_viewer; stop_overlay' EXIT

# Starts the overlay on a port and waits (a few seconds at most) for the URL it prints.
start_overlay() {
  "$overlay" --listen "127.0.0.1:$1" >"$overlay_log" 2>&1 &
  overlay_pid=$!
  local i
  for i in $(seq 1 50); do
    overlay_url=$(sed -n 's/^Velmora overlay: //p' "$overlay_log")
    [ -n "$overlay_url" ] && return 0
    kill -0 "$overlay_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_overlay
  return 1
}
if [ -x "$overlay" ]; then
  # Another program on the usual port (another demo, say): any free port will do.
  if start_overlay "${VELMORA_OVERLAY_PORT:-8787}" || start_overlay 0; then
    echo "Broadcast graphics: open $overlay_url in a browser while the weekend plays"
    [ -t 1 ] && sleep 2
  else
    echo "The overlay server did not start:"
    cat "$overlay_log"
  fi
fi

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
stop_overlay
folder="$build/demo-run"
case " $* " in *" --replay "*) folder="$build/replay-run" ;; esac
echo "demo finished (host exit status $result); the host's working folder is $folder"
if [ -n "$overlay_url" ]; then echo "the overlay server served the graphics at $overlay_url (its log: $overlay_log)"; fi
exit $result
