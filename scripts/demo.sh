#!/usr/bin/env bash
# Runs the host stand-in against the freshly built plug-in library.
set -euo pipefail
build=${1:-build/default}
export VELMORA_SHM_PREFIX=${VELMORA_SHM_PREFIX:-velmora-demo-$$-}
exec "$build/tools/velmora-host" "$build/libvelmora.so"
