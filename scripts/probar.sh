#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/instalar-dependencias.sh
bash scripts/compilar.sh
build="${KOBREL_BUILD_DIR:-build}"
# The compiler's and npm's caches as the build had them (the fuzz targets
# are built by a test), then the run's own TMPDIR and empty home, removed at
# its end (every test program also has its own, pruebas/principal.cpp and
# pruebas/temporal.sh).
source scripts/caches.sh
kobrel_caches
source pruebas/temporal.sh
kobrel_temporal
cd "$build"
codigo=0
ctest --output-on-failure -j "$(nproc)" --timeout 300 || codigo=$?
# Every test has a home of its own: anything in the run's home escaped it.
if [ -n "$(ls -A "$HOME")" ]; then
  echo "Las pruebas han escrito en la casa de la pasada ($HOME), fuera de la suya:"
  (cd "$HOME" && find . -mindepth 1 | sed 's|^\./|  |' | sort | head -50)
  ((codigo)) || codigo=1
fi
# Tests skipped for a missing peer (never in CI, where they fail), and why.
awk '/^[0-9]+\/[0-9]+ Test: / { prueba = $3 }
     /se salta por falta de un par de las pruebas: / {
       sub(/.*se salta por falta de un par de las pruebas: /, ""); print "  " prueba ": falta " $0 }' \
  Testing/Temporary/LastTest.log | sort -u >Testing/Temporary/saltadas.txt || true
if [ -s Testing/Temporary/saltadas.txt ]; then
  echo "Pruebas saltadas por falta de un par (en CI fallarían):"
  cat Testing/Temporary/saltadas.txt
fi
exit "$codigo"
