#!/usr/bin/env bash
# Runs the host stand-in against the freshly built plug-in library.
set -euo pipefail
build=${1:-build/default}
exec "$build/tools/velmora-host" "$build/libvelmora.so"
