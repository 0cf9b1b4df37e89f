#!/usr/bin/env bash
# Plays the demo weekend: the host stand-in drives the freshly built plug-in
# library while the page viewer shows the three channels as a display program
# reads them, and the overlay server serves them as broadcast graphics (its URL
# is printed, and stays in the live view's status line: open it in a browser).
# The weekend plays again and again, the graphics served all the while, until
# Ctrl-C; with --once it plays once and exits with the host's status.
#   scripts/demo.sh [BUILD_DIR] [--once] [host options, e.g. --speed 1 for real time, --fast, --record]
#   scripts/demo.sh [BUILD_DIR] [--once] --replay FILE [--speed N]   a recorded session instead
# In a terminal the viewer is a live view; otherwise a few lines of summary are
# printed and the viewer's transcript of every change goes to BUILD_DIR/demo-transcript.txt.
# VELMORA_OVERLAY_PORT picks the overlay's port: default 8787, or a free one
# when 8787 is taken; a port given that is taken or is no port is refused
# (exit 2); 0 takes any free port.
# One demo plays from a build folder at a time: a second is refused (exit 2).
set -euo pipefail
repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Ctrl-C in a terminal reaches every process of the terminal's foreground
# group, make among them, which then dies of it whatever the demo's status.
# With job control the demo runs as a group of its own that alone gets it.
if [ -t 0 ] && [ -z "${VELMORA_DEMO_GROUP:-}" ]; then
  set -m
  set +e
  VELMORA_DEMO_GROUP=1 bash "${BASH_SOURCE[0]}" "$@"
  exit $?
fi

build=${1:-$repository/build/default}
shift || true
case "$build" in
  -*) echo "scripts/demo.sh: the first argument is the build folder (e.g. build/default), not $build" >&2; exit 2 ;;
esac
# A relative build folder is the repository's when it is not the current folder's.
if [ ! -d "$build" ] && [ "${build#/}" = "$build" ] && [ -d "$repository/$build" ]; then
  build=$repository/$build
fi

once=0
host_args=()
for argument in "$@"; do
  if [ "$argument" = "--once" ]; then once=1; else host_args+=("$argument"); fi
done

host="$build/tools/velmora-host"
viewer="$build/tools/velmora-viewer"
library="$build/libvelmora.so"
overlay="$build/overlay/velmora-overlay"
for program in "$host" "$viewer" "$library"; do
  if [ ! -e "$program" ]; then
    echo "scripts/demo.sh: $build has no $(basename "$program") ($program): build it first with" >&2
    if [ "$build" -ef "$repository/build/default" ] || [ "$build" = "$repository/build/default" ]; then
      echo "  make -C $repository demo        (builds and plays the demo)" >&2
    else
      echo "  cmake -S . -B $build -G Ninja && cmake --build $build --target velmora velmora-host velmora-viewer velmora-overlay" >&2
    fi
    exit 2
  fi
done

# The host's options are checked before anything starts or is printed.
set +e
"$host" --check "${host_args[@]}" "$library"
checked=$?
set -e
[ "$checked" -eq 0 ] || exit "$checked"

port=${VELMORA_OVERLAY_PORT-}
if [ -n "$port" ] && ! [[ "$port" =~ ^[0-9]{1,5}$ && 10#$port -le 65535 ]]; then
  echo "scripts/demo.sh: VELMORA_OVERLAY_PORT=$port: the overlay's port is a number from 1 to 65535 (0: any free port)" >&2
  exit 2
fi

# The working folder and the logs are the build folder's: one demo at a time.
lock="$build/demo.lock"
if ! exec 9>>"$lock" || ! flock -n 9; then
  echo "scripts/demo.sh: another demo is playing from $build (it uses $build/demo-run and the demo logs there);" >&2
  echo "  stop it first (Ctrl-C in its terminal), or play a second one from another build folder" >&2
  exit 2
fi

export VELMORA_SHM_PREFIX=${VELMORA_SHM_PREFIX:-velmora-demo-$$-}
status="$build/demo-status.txt"
host_log="$build/demo-host.log"
overlay_log="$build/demo-overlay.log"
transcript="$build/demo-transcript.txt"
rm -f "$status" "$host_log"
terminal=0
[ -t 1 ] && terminal=1

viewer_pid=
overlay_pid=
host_pid=
overlay_url=
stop_requested=0
stop_process() {  # PID variable name
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  eval "$1="
}
trap 'stop_process host_pid; stop_process viewer_pid; stop_process overlay_pid' EXIT
# Ctrl-C (or TERM) ends the weekend in play; the host shuts the plug-in down.
trap 'stop_requested=1; [ -n "$host_pid" ] && kill -INT "$host_pid" 2>/dev/null || true' INT TERM

# The demo's league: the shipped roster and points, copied once; the results
# of every run are kept in its results/, so standings grow weekend by weekend.
league="$build/demo-league"
league_source="$repository/tools/sim_host/demo-league"
mkdir -p "$league/results"
for file in roster.csv points.json; do
  [ -e "$league/$file" ] || cp "$league_source/$file" "$league/$file"
done

# Starts the overlay on a port and waits for the URL it prints: until the
# overlay gives up, or a minute, which even a loaded machine never needs.
start_overlay() {
  # Emptied here, before the overlay starts: the child's own redirection may
  # come after the first look for the URL, which would find the last run's.
  : >"$overlay_log"
  "$overlay" --listen "127.0.0.1:$1" --league "$league" >>"$overlay_log" 2>&1 9>&- &
  overlay_pid=$!
  local i
  for i in $(seq 1 600); do
    overlay_url=$(sed -n 's/^Velmora overlay: //p' "$overlay_log")
    [ -n "$overlay_url" ] && return 0
    kill -0 "$overlay_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_process overlay_pid
  return 1
}
if [ -x "$overlay" ]; then
  started=0
  if [ -n "$port" ]; then
    start_overlay "$port" && started=1
  elif start_overlay 8787; then
    started=1
  elif start_overlay 0; then
    # Another program on the usual port: any free one will do, and the URL says which.
    echo "(port 8787 is taken: the overlay took a free one)"
    started=1
  fi
  if [ "$started" = 1 ]; then
    echo "Broadcast graphics: open $overlay_url in a browser (the index shows every graphic)"
    echo "Director's console: ${overlay_url%/}/director (click a car, fire the captions)"
  elif [ -n "$port" ]; then
    echo "scripts/demo.sh: the overlay cannot listen on VELMORA_OVERLAY_PORT=$port:" >&2
    cat "$overlay_log" >&2
    echo "  pick another port, or leave VELMORA_OVERLAY_PORT unset for 8787 or a free one" >&2
    exit 2
  else
    echo "The overlay server did not start:"
    cat "$overlay_log"
  fi
else
  echo "No overlay server in $build (build the target velmora-overlay for the graphics)"
fi

viewer_args=(--status "$status")
[ -n "$overlay_url" ] && viewer_args+=(--url "$overlay_url")
if [ "$terminal" = 1 ]; then
  [ "$once" = 1 ] || echo "The weekend plays again and again until Ctrl-C; starting the live view..."
  sleep 2
  "$viewer" "${viewer_args[@]}" 9>&- &
else
  "$viewer" "${viewer_args[@]}" --plain >"$transcript" 9>&- &
fi
viewer_pid=$!

# Runs the host once; its lines go to the host log. Sets `result`.
play() {
  "$host" --status "$status" "${host_args[@]}" "$library" >>"$host_log" 2>&1 9>&- &
  host_pid=$!
  while :; do
    set +e
    wait "$host_pid"
    result=$?
    set -e
    # A trapped signal ends the wait early; the host is still shutting down.
    kill -0 "$host_pid" 2>/dev/null || break
  done
  host_pid=
}

weekends=0
result=0
while :; do
  weekends=$((weekends + 1))
  echo "=== run $weekends" >>"$host_log"
  play
  if [ "$terminal" = 0 ]; then
    case $result in
      0) echo "run $weekends: played to the end" ;;
      130) echo "run $weekends: stopped (Ctrl-C)" ;;
      *) echo "run $weekends: the host ended with status $result (its lines: $host_log):"; tail -n 5 "$host_log" ;;
    esac
  fi
  if [ "$result" -ne 0 ] || [ "$once" = 1 ] || [ "$stop_requested" = 1 ]; then break; fi
  if [ "$terminal" = 0 ] && [ "$weekends" = 1 ]; then
    echo "playing it again, the graphics served all the while, until Ctrl-C (--once plays it once)"
  fi
done
sleep 0.3
stop_process viewer_pid
stop_process overlay_pid

folder="$build/demo-run"
case " ${host_args[*]} " in *" --replay "*) folder="$build/replay-run" ;; esac
# Stopped by Ctrl-C (the host's 130) at the operator's wish: not a failure.
[ "$result" = 130 ] && result=0
if [ "$terminal" = 1 ] && [ "$result" -ne 0 ]; then
  echo "the host ended with status $result; its last lines:"
  tail -n 10 "$host_log"
fi
echo "demo finished after $weekends run(s), status $result"
[ -n "$overlay_url" ] && echo "  graphics were served at $overlay_url (the overlay's log: $overlay_log)"
echo "  the host's lines: $host_log; its working folder: $folder/ (the plug-in's log: $folder/Plugins/Velmora/Velmora.log)"
[ "$terminal" = 0 ] && echo "  every change the viewer saw: $transcript"
races=$(find "$league/results" -name '*_race*.json' | wc -l)
echo "  the league's results (kept between runs): $league/results/ ($races race results; the standings:"
echo "  $build/tools/velmora-results standings --league $league --format html)"
recordings="$build/demo-recordings"
if [ -d "$recordings" ]; then
  echo "  session recordings (kept between runs): $recordings/ ($(find "$recordings" -name '*.vrec' | wc -l) files)"
fi
exit "$result"
