#!/usr/bin/env bash
# Holds the layers: no include between the layers' folders runs up a layer or
# in a circle, and every layer, built as a shared object, resolves every
# symbol it calls from the layers it uses (the `layers` preset). A call up a
# layer is named with its symbol and where it is made.
set -uo pipefail
cd "$(dirname "$0")/.."

failed=0
python3 scripts/check_layer_includes.py . || failed=1

build=build/layers
mkdir -p "$build"
if ! cmake --preset layers >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  exit 1
fi
# -k 0: every layer that cannot link is reported, not only the first.
if cmake --build --preset layers -j "${JOBS:-4}" -- -k 0 >"$build/build.log" 2>&1; then
  echo "layer links: every layer resolves its symbols from the layers it uses"
else
  # The linker's words: "FAILED: state/libvelmora_state.so" and, for each
  # call it could not resolve, "file.cpp:158: undefined reference to `name'".
  if grep -q 'undefined reference to' "$build/build.log"; then
    awk -v root="$PWD/" '
      /^FAILED: .*\.so *$/ { n = split($2, parts, "/"); layer = parts[n]; sub(/^lib/, "", layer); sub(/\.so$/, "", layer) }
      /undefined reference to/ {
        symbol = $0; sub(/.*undefined reference to [`'\'']/, "", symbol); sub(/'\''$/, "", symbol)
        where = $1; sub(/:$/, "", where); if (index(where, root) == 1) where = substr(where, length(root) + 1)
        printf "check-layers: %s calls %s (%s), which no layer it uses defines\n", layer, symbol, where
      }' "$build/build.log" | sort -u
  else
    cat "$build/build.log"
  fi
  echo "layer links: FAILED (the whole log: $build/build.log)"
  failed=1
fi
exit "$failed"
