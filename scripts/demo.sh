#!/usr/bin/env bash
# Installs what is missing, builds, and shows the program at work.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
bash scripts/compilar.sh
build="${KOBREL_BUILD_DIR:-build}"
echo "\$ kobrel version"
"$build/kobrel" version
echo "\$ kobrel --help"
"$build/kobrel" --help
