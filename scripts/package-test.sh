#!/usr/bin/env bash
# Builds the operator's ZIP, unpacks it into an empty folder and checks its tree:
# every file in its place, the Windows programs 32-bit and needing only
# system DLLs, the sample files with Windows line ends.
set -euo pipefail
cd "$(dirname "$0")/.."

zip=$(bash scripts/package.sh | tail -n 1)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
failed=0
fail() { echo "FAIL package: $*"; failed=1; }

expected=$'Plugins\nPlugins/Velmora\nPlugins/Velmora.dll\nPlugins/Velmora/Events\nPlugins/Velmora/TvSetting.ini\nPlugins/Velmora/default.tv\nVelmora TV Guide.txt\nvelmora-overlay.exe'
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

settings="$unpacked/Plugins/Velmora/TvSetting.ini"
if [ -f "$settings" ]; then
  head -n 1 "$settings" | grep -q $'^\[Setting\]\r$' || fail "TvSetting.ini does not open with [Setting] and a CR LF"
  [ "$(grep -c $'\r$' "$settings")" -eq "$(wc -l <"$settings")" ] || fail "TvSetting.ini has lines without CR LF"
  for key in Activation Fastest GMChange MonitorToggle MonitorMode Back Pit Standing LastLap FastSect; do
    grep -q "^$key=[a-z0-9]"$'\r$' "$settings" || fail "TvSetting.ini binds no key to $key"
  done
  [ "$(tail -c 2 "$settings" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "TvSetting.ini's last line has no line end (it would not be read)"
fi
style="$unpacked/Plugins/Velmora/default.tv"
[ -s "$style" ] && [ "$(tr -d '\r\n' <"$style" | wc -c)" -eq "$(wc -c <"$style")" ] || fail "default.tv is not one style name without a line end"
grep -q 'OBS' "$unpacked/Velmora TV Guide.txt" || fail "the guide does not say how to add the graphics to OBS"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "package: $(basename "$zip") holds $(echo "$tree" | wc -l) entries, all in their places"
