#!/usr/bin/env bash
# Builds the ZIP a Windows operator unpacks into the simulator's folder:
# Plugins\Velmora.dll, Plugins\Velmora\ with the default hotkeys
# (TvSetting.default.ini: the ZIP holds no TvSetting.ini, so unpacking it
# again never overwrites the operator's own), a style file and an empty
# Events\, velmora-overlay.exe with its two start-up files, the operator's
# guide, and Velmora TV\ with the reference pages (docs\) and the plain C
# headers they describe (wire\) for display authors and Stream Deck set-ups,
# the viewers' live timing page (live\) and example broker configurations (broker\).
# Shows each step; the last line is the ZIP's path.
#   scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
out=${1:-build/package}
version=$(sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

step() { echo "package: $*" >&2; }

step "configuring the Windows cross build ($build)"
cmake --preset windows >/dev/null
step "building Velmora.dll and velmora-overlay.exe (about a minute from scratch; log: $build/package-build.log)"
log="$build/package-build.log"
set +e
if [ -t 2 ]; then
  # The build's own count of steps, on one line.
  cmake --build --preset windows -j "${JOBS:-4}" --target velmora velmora-overlay 2>&1 | tee "$log" |
    grep --line-buffered -o '^\[[0-9]*/[0-9]*\]' | while read -r count; do printf '\r  %s' "$count" >&2; done
  built=${PIPESTATUS[0]}
  printf '\n' >&2
else
  cmake --build --preset windows -j "${JOBS:-4}" --target velmora velmora-overlay >"$log" 2>&1
  built=$?
fi
set -e
if [ "$built" -ne 0 ]; then
  cat "$log"
  exit 1
fi
step "putting the files together"

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/Plugins/Velmora/Events"
cp "$build/Velmora.dll" "$stage/Plugins/Velmora.dll"
cp "$build/velmora-overlay.exe" "$stage/velmora-overlay.exe"
# Text files as Windows editors and cmd.exe expect them: CR LF line ends.
sed 's/\r*$/\r/' package/Plugins/Velmora/TvSetting.default.ini >"$stage/Plugins/Velmora/TvSetting.default.ini"
for file in package/windows/*.bat; do
  sed 's/\r*$/\r/' "$file" >"$stage/$(basename "$file")"
done
# The style file is one line, its name; a line end would become part of it.
printf '%s' "$(tr -d '\r\n' <package/Plugins/Velmora/default.tv)" >"$stage/Plugins/Velmora/default.tv"
sed 's/\r*$/\r/' docs/operator-guide.md >"$stage/Velmora TV Guide.txt"
# The reference pages keep their folders, so their links between each other
# and to the headers (../wire/field_feed.h) hold in the ZIP as in the source.
reference="$stage/Velmora TV"
mkdir -p "$reference/docs" "$reference/wire"
for file in docs/*.md; do
  [ "$file" = docs/operator-guide.md ] && continue  # shipped as the guide
  sed 's/\r*$/\r/' "$file" >"$reference/$file"
done
# The screenshots a reference page shows, so its pictures hold in the ZIP too.
for shot in $(grep -oh 'overlay-screenshots/[A-Za-z0-9._-]*\.png' docs/*.md | sort -u); do
  mkdir -p "$reference/docs/overlay-screenshots"
  cp "docs/$shot" "$reference/docs/$shot"
done
for file in wire/field_feed.h wire/command_queue.h; do
  sed 's/\r*$/\r/' "$file" >"$reference/$file"
done

# The viewers' live timing page as a folder any web host serves (the overlay
# serves the same at /live.html), and example broker configurations.
live="$reference/live"
mkdir -p "$live/static/css" "$live/static/js/vendor/mqtt"
cp overlay/web/live.html "$live/live.html"
cp overlay/web/favicon.svg "$live/static/favicon.svg"
cp overlay/web/css/live.css "$live/static/css/live.css"
cp overlay/web/js/viewers.js "$live/static/js/viewers.js"
cp overlay/web/js/vendor/mqtt/mqtt.esm.js overlay/web/js/vendor/mqtt/LICENSE.md "$live/static/js/vendor/mqtt/"
mkdir -p "$reference/broker"
for file in package/broker/*; do
  sed 's/\r*$/\r/' "$file" >"$reference/broker/$(basename "$file")"
done

# The same inputs give the same ZIP: fixed times, sorted entries, no extra fields.
find "$stage" -exec touch -h -d '2000-01-01 00:00:00' {} +
zip="$PWD/$out/Velmora-TV-$version.zip"
rm -f "$zip"
step "writing the ZIP"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -@ "$zip")
echo "$zip"
