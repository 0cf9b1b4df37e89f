#!/usr/bin/env bash
# scripts/check-layers.sh must refuse a tree that breaks its layers, and say
# where: each case plants one fault in a scratch copy of the sources.
#   tests/scripts/check_layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL check-layers: $*"; failed=1; }

tree="$scratch/tree"
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -

# Expects the command run in the tree to fail with every given line in its output.
expect_refusal() {
  local name=$1 status=0
  shift
  output=$(cd "$tree" && "${command[@]}" 2>&1) || status=$?
  if [ "$status" -eq 0 ]; then
    fail "$name: the check passed"
  fi
  local line
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$output" || fail "$name: no line \"$line\" in:"$'\n'"$output"
  done
}

# An include up a layer: the state includes the plug-in object's header.
cp "$tree/state/field_queries.h" "$scratch/field_queries.h"
sed -i 's|^#include "host_api/host_records.h"$|&\n#include "host/plugin.h"|' "$tree/state/field_queries.h"
line=$(grep -n '^#include "host/plugin.h"$' "$tree/state/field_queries.h" | cut -d: -f1)
command=(python3 scripts/check_layer_includes.py .)
expect_refusal "include up a layer" \
  "state/field_queries.h:$line: includes host/plugin.h, but layer state/ (velmora_state) does not use host/ (velmora_host)" \
  "layer includes: 1 problem(s)"
cp "$scratch/field_queries.h" "$tree/state/field_queries.h"

# A circle: the tick clock names the session flow, which uses the tick clock.
cp "$tree/ticks/CMakeLists.txt" "$scratch/ticks.cmake"
sed -i 's|velmora_library(velmora_ticks USES velmora_recorder)|velmora_library(velmora_ticks USES velmora_recorder velmora_session)|' \
  "$tree/ticks/CMakeLists.txt"
grep -q velmora_session "$tree/ticks/CMakeLists.txt" || fail "the circle was not planted"
output=$(cd "$tree" && python3 scripts/check_layer_includes.py . 2>&1) && fail "circle: the check passed"
grep -q '^circle of layers: .*ticks -> session.*' <<<"$output" || fail "circle: not named in:"$'\n'"$output"
cp "$scratch/ticks.cmake" "$tree/ticks/CMakeLists.txt"

# A call up a layer with no include at all: the state calls the host's export.
cat >>"$tree/state/field_queries.cpp" <<'EOF'
extern "C" void* GetPluginObjectInfo(unsigned index);
void* velmoraPlantedUpCall() { return GetPluginObjectInfo(0); }
EOF
line=$(grep -n 'return GetPluginObjectInfo(0)' "$tree/state/field_queries.cpp" | cut -d: -f1)
command=(bash scripts/check-layers.sh)
expect_refusal "call up a layer" \
  "check-layers: velmora_state calls GetPluginObjectInfo (state/field_queries.cpp:$line), which no layer it uses defines"
# The includes still hold, and every other layer links: the state's call is
# the one refusal.
grep -q '^layer includes: .* every include between them runs down$' <<<"$output" ||
  fail "call up a layer: the includes were refused too:"$'\n'"$output"
[ "$(grep -c '^check-layers: ' <<<"$output")" -eq 1 ] || fail "call up a layer: more than the one refusal:"$'\n'"$output"
[ "$failed" -ne 0 ] || echo "check-layers refuses an include up a layer, a circle and a call up a layer"
exit "$failed"
