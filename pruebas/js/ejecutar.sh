#!/usr/bin/env bash
# Runs one node:test file of the extension's scripts (a path under
# pruebas/js). Its peers: node, this folder's npm packages (npm ci, pinned by
# package-lock.json) and, for the files under navegador/, Debian's chromium.
# A missing peer fails the test in CI (CI=true) with one line naming it;
# elsewhere the test is skipped (exit 77), saying which peer is missing.
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
falta() {
  if [ "${CI:-}" = true ]; then
    echo "falta $1, que las pruebas necesitan en CI" >&2
    exit 1
  fi
  echo "prueba saltada: falta $1" >&2
  exit 77
}
command -v node >/dev/null || falta "node (apt nodejs)"
for paquete in $(node -e 'for (const p of Object.keys(require(process.argv[1]).dependencies)) console.log(p)' "$aqui/package.json"); do
  [ -e "$aqui/node_modules/$paquete/package.json" ] || falta "el paquete de npm $paquete (npm ci --prefix pruebas/js)"
done
if [[ "$1" == navegador/* ]]; then
  export KOBREL_CHROMIUM="${KOBREL_CHROMIUM:-$(command -v chromium || true)}"
  [ -n "$KOBREL_CHROMIUM" ] || falta "chromium (apt chromium)"
fi
exec node --test --test-reporter=spec "$aqui/$1"
