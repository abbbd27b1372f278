#!/usr/bin/env bash
# Configures and builds Lumeno into ./build (Release with debug info), or into
# $LUMENO_BUILD_DIR when set.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${LUMENO_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
