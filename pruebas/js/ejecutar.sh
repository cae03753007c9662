#!/usr/bin/env bash
# Runs one node:test file: a path under pruebas/js (the extension's scripts),
# or under another folder of pruebas/ written from here (../ventanas/x.test.js).
# Its peers: node, this folder's npm packages (npm ci, pinned by
# package-lock.json) for the files of this folder and, for the files under
# navegador/, Debian's chromium; a missing one follows pruebas/pares.sh, and
# so does one that a single test finds missing (apoyo/pares.mjs). The test
# runs with a scratch TMPDIR and home of its own, removed when it ends
# (pruebas/temporal.sh).
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
source "$aqui/../pares.sh"
source "$aqui/../temporal.sh"
command -v node >/dev/null || falta_par "node (apt nodejs)"
if [[ "$1" != ../* ]]; then
  for paquete in $(node -e 'for (const p of Object.keys(require(process.argv[1]).dependencies)) console.log(p)' "$aqui/package.json"); do
    [ -e "$aqui/node_modules/$paquete/package.json" ] || falta_par "el paquete de npm $paquete (npm ci --prefix pruebas/js)"
  done
fi
if [[ "$1" == navegador/* ]]; then
  export KOBREL_CHROMIUM="${KOBREL_CHROMIUM:-$(command -v chromium || true)}"
  [ -n "$KOBREL_CHROMIUM" ] || falta_par "chromium (apt chromium)"
fi
kobrel_temporal
# A test skipped for a missing peer (apoyo/pares.mjs) names it here, and the
# file's run is a skip.
export KOBREL_PARES_QUE_FALTAN="$TMPDIR/pares-que-faltan"
node --test --test-reporter=spec "$aqui/$1"
if [ -s "$KOBREL_PARES_QUE_FALTAN" ]; then falta_par "$(sort -u "$KOBREL_PARES_QUE_FALTAN" | paste -sd ';' | sed 's/;/; /g')"; fi
