#!/usr/bin/env bash
# Configures and builds into ${KOBREL_BUILD_DIR:-build}: every target, or only
# the targets named as arguments (scripts/compilar.sh kobrel).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${KOBREL_BUILD_DIR:-build}"
source scripts/caches.sh
kobrel_caches
generador=()
command -v ninja >/dev/null && generador=(-G Ninja)
cmake -S . -B "$build" "${generador[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
objetivos=()
(($#)) && objetivos=(--target "$@")
cmake --build "$build" -j "$(nproc)" "${objetivos[@]}"
