#!/usr/bin/env bash
# Builds the operator's ZIP, unpacks it into an empty folder and checks its tree:
# every file in its place, the Windows programs 32-bit and needing only
# system DLLs, the sample files with Windows line ends. Then unpacks it again
# over an installed copy whose TvSetting.ini the operator edited: the edit stays.
set -euo pipefail
cd "$(dirname "$0")/.."

zip=$(bash scripts/package.sh | tail -n 1)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
failed=0
fail() { echo "FAIL package: $*"; failed=1; }

expected=$'Plugins\nPlugins/Velmora\nPlugins/Velmora.dll\nPlugins/Velmora/Events\nPlugins/Velmora/TvSetting.default.ini\nPlugins/Velmora/default.tv\nStart overlay for a second PC.bat\nStart overlay.bat\nVelmora TV Guide.txt\nvelmora-overlay.exe'
# The reference pages (every page of docs/ but the guide, which ships as the
# .txt) and the two plain C headers a display author or a command writer needs.
expected+=$'\nVelmora TV\nVelmora TV/docs\nVelmora TV/wire\nVelmora TV/wire/command_queue.h\nVelmora TV/wire/field_feed.h'
for page in docs/*.md; do
  [ "$page" = docs/operator-guide.md ] || expected+=$'\n'"Velmora TV/$page"
done
# The screenshots the reference pages show.
shots=$(grep -oh 'overlay-screenshots/[A-Za-z0-9._-]*\.png' docs/*.md | sort -u)
[ -z "$shots" ] || expected+=$'\n'"Velmora TV/docs/overlay-screenshots"
for shot in $shots; do
  expected+=$'\n'"Velmora TV/docs/$shot"
done
# The viewers' live timing page with what it loads, and the example broker configurations.
for path in live live/live.html live/static live/static/favicon.svg live/static/css live/static/css/live.css \
  live/static/js live/static/js/viewers.js live/static/js/vendor live/static/js/vendor/mqtt \
  live/static/js/vendor/mqtt/mqtt.esm.js live/static/js/vendor/mqtt/LICENSE.md broker; do
  expected+=$'\n'"Velmora TV/$path"
done
for file in package/broker/*; do
  expected+=$'\n'"Velmora TV/broker/$(basename "$file")"
done
expected=$(echo "$expected" | LC_ALL=C sort)
tree=$(cd "$unpacked" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
if [ "$tree" != "$expected" ]; then
  fail "the tree is not as expected:"
  diff <(echo "$expected") <(echo "$tree") || true
fi
[ -d "$unpacked/Plugins/Velmora/Events" ] && [ -z "$(ls -A "$unpacked/Plugins/Velmora/Events")" ] || fail "Events\\ is not an empty folder"

for program in Plugins/Velmora.dll velmora-overlay.exe; do
  file="$unpacked/$program"
  [ -f "$file" ] || continue
  i686-w64-mingw32-objdump -f "$file" | grep -q 'file format pei-i386' || fail "$program is not a 32-bit Windows program"
  for import in $(i686-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
    case "${import,,}" in
      kernel32.dll | user32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | advapi32.dll | bcrypt.dll | crypt32.dll | shell32.dll) ;;
      *) fail "$program needs $import, which is not a system DLL" ;;
    esac
  done
done

settings="$unpacked/Plugins/Velmora/TvSetting.default.ini"
if [ -f "$settings" ]; then
  [ "$(grep -v '^#' "$settings" | head -n 1)" = $'[Setting]\r' ] || fail "TvSetting.default.ini does not open with [Setting] and a CR LF"
  # A comment line holding "=" or "[" would be read as a key or a section.
  ! grep '^#' "$settings" | grep -q '[=[]' || fail "a comment line of TvSetting.default.ini holds = or ["
  [ "$(grep -c $'\r$' "$settings")" -eq "$(wc -l <"$settings")" ] || fail "TvSetting.default.ini has lines without CR LF"
  for key in Activation Fastest GMChange MonitorToggle MonitorMode Back Pit Standing LastLap FastSect; do
    grep -q "^$key=[a-z0-9]"$'\r$' "$settings" || fail "TvSetting.default.ini binds no key to $key"
  done
  [ "$(tail -c 2 "$settings" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "TvSetting.default.ini's last line has no line end (it would not be read)"
fi
style="$unpacked/Plugins/Velmora/default.tv"
[ -s "$style" ] && [ "$(tr -d '\r\n' <"$style" | wc -c)" -eq "$(wc -c <"$style")" ] || fail "default.tv is not one style name without a line end"
grep -q 'OBS' "$unpacked/Velmora TV Guide.txt" || fail "the guide does not say how to add the graphics to OBS"
grep -q -- '--publish' "$unpacked/Velmora TV Guide.txt" || fail "the guide does not say how to publish the live timing"
# The live page as shipped is the one the overlay serves, and finds what it loads beside it.
for file in live.html css/live.css js/viewers.js js/vendor/mqtt/mqtt.esm.js; do
  shipped="$unpacked/Velmora TV/live/$file"
  [ "$file" = live.html ] || shipped="$unpacked/Velmora TV/live/static/$file"
  cmp -s "$shipped" "overlay/web/$file" || fail "Velmora TV/live does not hold overlay/web/$file as it is"
done
for loaded in $(grep -o '\(src\|href\)="[^"]*"' overlay/web/live.html | sed 's/^[a-z]*="//; s/"$//'); do
  [ -f "$unpacked/Velmora TV/live/$loaded" ] || fail "live.html loads $loaded, which the ZIP does not hold beside it"
done

# What a display author reads and includes: the field feed's and the
# console's pages and the headers, as in the source with CR LF line ends.
reference="$unpacked/Velmora TV"
for file in docs/field-feed.md docs/director.md wire/field_feed.h wire/command_queue.h; do
  shipped="$reference/$file"
  if [ ! -f "$shipped" ]; then
    fail "the ZIP does not hold Velmora TV/$file"
    continue
  fi
  [ "$(grep -c $'\r$' "$shipped")" -eq "$(wc -l <"$shipped")" ] || fail "Velmora TV/$file has lines without CR LF"
  tr -d '\r' <"$shipped" | cmp -s - <(tr -d '\r' <"$file") || fail "Velmora TV/$file is not the source's $file"
done
# Every link between the reference pages, and to the headers, lands on a file in the ZIP.
for page in "$reference"/docs/*.md; do
  for link in $(grep -o '](\([^)#:]*\)\(#[^)]*\)\?)' "$page" | sed 's/^](\([^)#]*\).*/\1/' | grep -v '^$' | grep -v '/$'); do
    [ -e "$(dirname "$page")/$link" ] || fail "Velmora TV/docs/$(basename "$page") links to $link, which the ZIP does not hold"
  done
done
# The header compiles as plain C on its own, with the compilers display
# authors use, and so does the example reader of field-feed.md against it.
if [ -f "$reference/wire/field_feed.h" ]; then
  probe=$(mktemp -d)
  printf '#include "wire/field_feed.h"\n#include "wire/command_queue.h"\nint velmora_probe(const void* s, void* out) { return velmora_field_feed_copy(s, out, sizeof(VelmoraFeedHeader), 8) + (int)velmora_command_check(1, 1, 0, 0); }\n' >"$probe/probe.c"
  gcc -std=c99 -pedantic -Wall -Wextra -Werror -I "$reference" -c "$probe/probe.c" -o "$probe/probe.o" 2>"$probe/log" ||
    { fail "wire/field_feed.h from the ZIP does not compile as C99 with gcc:"; cat "$probe/log"; }
  i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I "$reference" -c "$probe/probe.c" -o "$probe/probe.obj" 2>"$probe/log" ||
    { fail "wire/field_feed.h from the ZIP does not compile as C99 for 32-bit Windows:"; cat "$probe/log"; }
  # The Windows example reader: the C block that opens the segment by name.
  tr -d '\r' <"$reference/docs/field-feed.md" |
    awk '/^```c$/ {block = ""; inside = 1; next} /^```$/ && inside {inside = 0; if (block ~ /OpenFileMappingA/) print block; next} inside {block = block $0 "\n"}' >"$probe/example.c"
  if [ ! -s "$probe/example.c" ]; then
    fail "field-feed.md holds no example reader for Windows"
  elif ! i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I "$reference" "$probe/example.c" -o "$probe/example.exe" 2>"$probe/log"; then
    fail "field-feed.md's example reader does not build against the ZIP's header:"
    cat "$probe/log"
  fi
  rm -rf "$probe"
fi

for starter in "Start overlay.bat" "Start overlay for a second PC.bat"; do
  file="$unpacked/$starter"
  [ -f "$file" ] || continue
  [ "$(grep -c $'\r$' "$file")" -eq "$(wc -l <"$file")" ] || fail "$starter has lines without CR LF"
  grep -q '^velmora-overlay.exe --listen ' "$file" || fail "$starter does not start velmora-overlay.exe"
  grep -q -- '--league "%LEAGUE%"' "$file" || fail "$starter does not give the league's folder"
  # The token is passed as a file, never as text on a command line.
  ! grep -q -- '--token \|--token=' "$file" || fail "$starter puts a token on the command line"
done
second="$unpacked/Start overlay for a second PC.bat"
if [ -f "$second" ]; then
  grep -q -- '--listen 0.0.0.0:%PORT% --token-file "%TOKEN_FILE%"' "$second" || fail "the second-PC starter does not pass its token file"
  grep -q 'RandomNumberGenerator' "$second" || fail "the second-PC starter does not make a random token"
  grep -q 'Get-NetIPAddress' "$second" || fail "the second-PC starter does not print this PC's addresses"
fi
grep -q -- '--listen 127.0.0.1:%PORT%' "$unpacked/Start overlay.bat" || fail "the starter for this PC does not stay on this PC"

# An upgrade: the same ZIP unpacked again, replacing every file it holds, over
# an installed copy whose settings the operator made from the defaults and edited.
installed=$unpacked
edited=$'[Setting]\r\nStanding=q\r\nBack=z\r\nRecord=1\r\n'
printf '%s' "$edited" >"$installed/Plugins/Velmora/TvSetting.ini"
printf 'KEEP' >"$installed/Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve"
printf '[Setting]\r\nBack=o\r\n' >"$installed/Plugins/Velmora/TvSetting.default.ini"  # an older version's defaults
unzip -q -o "$zip" -d "$installed"
printf '%s' "$edited" | cmp -s - "$installed/Plugins/Velmora/TvSetting.ini" ||
  fail "unpacking the ZIP again changed the edited TvSetting.ini"
printf 'KEEP' | cmp -s - "$installed/Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve" ||
  fail "unpacking the ZIP again changed a track record"
unzip -p "$zip" Plugins/Velmora/TvSetting.default.ini | cmp -s - "$installed/Plugins/Velmora/TvSetting.default.ini" ||
  fail "the defaults were not brought up to date"
! unzip -l "$zip" | grep -q 'TvSetting\.ini$' || fail "the ZIP holds a TvSetting.ini, which would overwrite the operator's"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "package: $(basename "$zip") holds $(echo "$tree" | wc -l) entries, all in their places"
