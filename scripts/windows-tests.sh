#!/usr/bin/env bash
# Builds the 32-bit Windows DLL with the MinGW-w64 cross compiler and runs the
# Windows tests under Wine: the DLL's exports and imports, the test host that
# drives Velmora.dll with its segment reader, and the portable logic tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
objdump=i686-w64-mingw32-objdump
failed=0

cmake --preset windows >/dev/null
mkdir -p "$build"
if ! cmake --build --preset windows -j "${JOBS:-4}" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi
grep -i 'warning' "$build/build.log" || true

dll="$build/Velmora.dll"
if ! "$objdump" -f "$dll" | grep -q 'file format pei-i386'; then
  echo "FAIL $dll is not a 32-bit Windows DLL"
  failed=1
fi
# The host finds the plug-in by these four plain names and nothing else.
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort | xargs)
echo "Velmora.dll exports: $exports"
if [ "$exports" != "GetPluginName GetPluginObjectCount GetPluginObjectInfo GetPluginVersion" ]; then
  echo "FAIL the exports are not the four undecorated entry points"
  failed=1
fi
# Statically linked: no DLL beyond the system's.
imports=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}' | sort -f | xargs)
echo "Velmora.dll imports: $imports"
for import in $imports; do
  case "${import,,}" in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "FAIL Velmora.dll needs $import"; failed=1 ;;
  esac
done

# The overlay server ships as one file too: only system DLLs.
overlay="$build/velmora-overlay.exe"
imports=$("$objdump" -p "$overlay" | awk '/DLL Name:/ {print $3}' | sort -f | xargs)
echo "velmora-overlay.exe imports: $imports"
for import in $imports; do
  case "${import,,}" in
    kernel32.dll | user32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | advapi32.dll) ;;
    *) echo "FAIL velmora-overlay.exe needs $import"; failed=1 ;;
  esac
done

export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# One server for the whole run: a server that quits between two programs can
# drop the next one's connection ("wine client error").
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Each program runs in a fresh working directory, as the simulator's would be.
# Its output goes through a file: Wine's own background processes inherit the
# program's output and would hold a pipe open for seconds after it ends.
run() {
  local folder="$build/run/$1" status=0
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  (cd "$folder" && timeout 120 wine "$@" </dev/null >output.txt 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -q 'wine client error' "$folder/output.txt"; then
    # Wine itself lost the program, not the test: run it once more.
    status=0
    (cd "$folder" && timeout 120 wine "$@" </dev/null >output.txt 2>&1) || status=$?
  fi
  tr -d '\r' <"$folder/output.txt"
  return "$status"
}

if ! run host "$PWD/$build/velmora-test-host.exe"; then failed=1; fi

# A session recording made by Velmora.dll under Wine replays natively on
# Linux with every channel write as recorded.
if ! run recording "$PWD/$build/velmora-test-host.exe" --record; then
  failed=1
else
  recording=$(ls "$build"/run/recording/Plugins/Velmora/Recordings/*.vrec 2>/dev/null | head -n 1)
  if [ ! -x build/default/tools/velmora-host ]; then
    cmake --preset default >/dev/null && cmake --build --preset default -j "${JOBS:-4}" >/dev/null
  fi
  if [ -z "$recording" ]; then
    echo "FAIL the Windows run left no recording"
    failed=1
  # The replay refuses a folder it did not make: a fresh one each run, so one
  # left by an older build is no obstacle.
  elif rm -rf "$build/run/recording-replay" &&
      VELMORA_SHM_PREFIX="wine-replay-$$-" build/default/tools/velmora-host --replay "$recording" --fast --verify \
      --folder "$build/run/recording-replay" build/default/libvelmora.so; then
    echo "the Windows recording replays on Linux with every channel write as recorded"
  else
    echo "FAIL the Windows recording does not replay on Linux as recorded"
    failed=1
  fi
fi

# Starts velmora-overlay.exe under Wine in a fresh folder on a free loopback
# port and waits until it prints where: sets overlay_pid, and overlay_port
# (empty when it never said).
start_overlay() {
  local folder="$1" i
  rm -rf "$folder"
  mkdir -p "$folder"
  (cd "$folder" && exec timeout 120 wine "$PWD/../../velmora-overlay.exe" --listen 127.0.0.1:0 </dev/null >output.txt 2>&1) &
  overlay_pid=$!
  overlay_port=""
  for i in $(seq 1 300); do
    overlay_port=$(tr -d '\r' <"$folder/output.txt" | sed -n 's|^Velmora overlay: http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')
    [ -n "$overlay_port" ] && break
    kill -0 "$overlay_pid" 2>/dev/null || break
    sleep 0.2
  done
}

# The overlay server under Wine: it starts on a free loopback port, prints
# where, and answers GET /api/state there.
overlay_smoke() {
  local folder="$build/run/overlay" pid port="" answer=""
  start_overlay "$folder"
  pid=$overlay_pid
  port=$overlay_port
  if [ -n "$port" ]; then
    answer=$(timeout 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"
      printf "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n" "$1" >&3
      cat <&3' _ "$port" | tr -d '\r') || true
  fi
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  tr -d '\r' <"$folder/output.txt"
  if [ -z "$port" ]; then
    echo "FAIL velmora-overlay.exe did not print its address"
    return 1
  fi
  if ! grep -q '^HTTP/1.1 200 OK$' <<<"$answer" || ! grep -q '"sequence":' <<<"$answer"; then
    echo "FAIL velmora-overlay.exe did not answer GET /api/state:"
    echo "$answer"
    return 1
  fi
  echo "velmora-overlay.exe answered GET /api/state on port $port"
}
if ! overlay_smoke; then failed=1; fi

# A director's command end to end under Wine: velmora-overlay.exe takes a
# POST /api/command and writes it into the command segment; Velmora.dll, driven
# by the test host, carries it out on a telemetry update (the status record
# turns to G;).
overlay_command() {
  local folder="$build/run/command" host_pid overlay_pid port="" status="" i
  rm -rf "$folder"
  mkdir -p "$folder/host" "$folder/overlay"
  (cd "$folder/host" && exec timeout 120 wine "$PWD/../../../velmora-test-host.exe" --command </dev/null >output.txt 2>&1) &
  host_pid=$!
  (cd "$folder/overlay" && exec timeout 120 wine "$PWD/../../../velmora-overlay.exe" --listen 127.0.0.1:0 </dev/null >output.txt 2>&1) &
  overlay_pid=$!
  for i in $(seq 1 300); do
    port=$(tr -d '\r' <"$folder/overlay/output.txt" | sed -n 's|^Velmora overlay: http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')
    [ -n "$port" ] && break
    kill -0 "$overlay_pid" 2>/dev/null || break
    sleep 0.2
  done
  # 409 until the server has seen the plug-in read; then 202.
  for i in $(seq 1 150); do
    [ -n "$port" ] || break
    status=$(timeout 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"
      body="{\"command\": \"status-toggle\"}"
      printf "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nOrigin: http://127.0.0.1:%s\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n%s" \
        "$1" "$1" "${#body}" "$body" >&3
      head -n 1 <&3' _ "$port" | tr -d '\r' | awk '{print $2}') || true
    [ "$status" = "202" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.2
  done
  local result=0
  wait "$host_pid" || result=$?
  kill -TERM "$overlay_pid" 2>/dev/null || true
  wait "$overlay_pid" 2>/dev/null || true
  tr -d '\r' <"$folder/host/output.txt"
  tr -d '\r' <"$folder/overlay/output.txt"
  if [ "$status" != "202" ]; then
    echo "FAIL velmora-overlay.exe did not take the command (last answer: ${status:-none})"
    return 1
  fi
  if [ "$result" -ne 0 ]; then
    echo "FAIL Velmora.dll did not carry out the command from velmora-overlay.exe"
    return 1
  fi
  echo "velmora-overlay.exe sent a command that Velmora.dll carried out"
}
if ! overlay_command; then failed=1; fi

# The field feed's torn-read check across processes: Velmora.dll writes it as
# fast as the test host calls it, velmora-segment-reader.exe checks every
# snapshot its read loop accepts, and velmora-overlay.exe serves it while a
# checker reads /api/state and checks every field it is given.
feed_stress() {
  local folder="$build/run/feed-overlay" pid checker port="" status=0
  start_overlay "$folder"
  pid=$overlay_pid
  port=$overlay_port
  if [ -z "$port" ]; then
    echo "FAIL velmora-overlay.exe did not print its address for the field feed check"
    kill -TERM "$pid" 2>/dev/null || true
    return 1
  fi
  python3 tests/windows/check_field_feed.py --port "$port" --cars 20 --seconds 40 >"$folder/check.txt" 2>&1 &
  checker=$!
  run feed-stress "$PWD/$build/velmora-test-host.exe" --feed-stress 3000 || status=1
  wait "$checker" || status=1
  cat "$folder/check.txt"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return "$status"
}
if ! feed_stress; then failed=1; fi

# As on Linux, every test runs as a process of its own. The segment names are
# the same for every process, so the tests run one after the other.
run_suite() {
  local test="$1" name suite="" line test_case listing passed=0 skipped=0 output
  name=$(basename "$test" .exe)
  if ! listing=$(run "$name" "$test" --gtest_list_tests) || [ -z "$listing" ]; then
    echo "$name: FAIL cannot list its tests"
    failed=1
    return
  fi
  while IFS= read -r line; do
    line="${line%%  #*}"
    case "$line" in
      "Running main()"*) ;;
      "  "*)
        test_case="$suite${line#  }"
        if grep -qxF "$test_case" "$build/portable-test-exclusions.txt"; then
          skipped=$((skipped + 1))
          continue
        fi
        local status=0
        output=$(run "$name" "$test" --gtest_brief=1 "--gtest_filter=$test_case") || status=$?
        if [ "$status" -eq 0 ]; then
          passed=$((passed + 1))
        else
          echo "$output" | sed -e '/^Running main()/d' -e "s/^/$name: /"
          echo "$name: FAIL $test_case (exit status $status)"
          failed=1
        fi
        ;;
      *) suite="$line" ;;
    esac
  done <<<"$listing"
  local summary="$name: $passed tests passed"
  [ "$skipped" -eq 0 ] || summary+=", $skipped skipped on Windows"
  echo "$summary"
}

while read -r test; do
  if [ -n "$test" ]; then run_suite "$test"; fi
done <"$build/portable-tests.txt"

if [ "$failed" -ne 0 ]; then
  echo "Windows tests FAILED"
  exit 1
fi
echo "Windows tests passed"
