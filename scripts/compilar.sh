#!/usr/bin/env bash
# Configures and builds into ${KOBREL_BUILD_DIR:-build}.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KOBREL_BUILD_DIR:-build}"
generador=()
command -v ninja >/dev/null && generador=(-G Ninja)
cmake -S . -B "$build" "${generador[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
