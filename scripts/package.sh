#!/usr/bin/env bash
# Builds the ZIP a Windows operator unpacks into the simulator's folder:
# Plugins\Velmora.dll, a sample Plugins\Velmora\ (settings with the default
# hotkeys, a style file, an empty Events\), velmora-overlay.exe and the
# operator's guide. Prints the ZIP's path.
#   scripts/package.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows
out=${1:-build/package}
version=$(sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake --preset windows >/dev/null
if ! cmake --build --preset windows -j "${JOBS:-4}" --target velmora velmora-overlay >"$build/package-build.log" 2>&1; then
  cat "$build/package-build.log"
  exit 1
fi

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage/Plugins/Velmora/Events"
cp "$build/Velmora.dll" "$stage/Plugins/Velmora.dll"
cp "$build/velmora-overlay.exe" "$stage/velmora-overlay.exe"
# Text files as Windows editors expect them: CR LF line ends.
for file in TvSetting.ini default.tv; do
  sed 's/\r*$/\r/' "package/Plugins/Velmora/$file" >"$stage/Plugins/Velmora/$file"
done
# The style file is one line, its name; a line end would become part of it.
printf '%s' "$(tr -d '\r\n' <package/Plugins/Velmora/default.tv)" >"$stage/Plugins/Velmora/default.tv"
sed 's/\r*$/\r/' docs/operator-guide.md >"$stage/Velmora TV Guide.txt"

# The same inputs give the same ZIP: fixed times, sorted entries, no extra fields.
find "$stage" -exec touch -h -d '2000-01-01 00:00:00' {} +
zip="$PWD/$out/Velmora-TV-$version.zip"
rm -f "$zip"
(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./||' | zip -q -X -@ "$zip")
echo "$zip"
