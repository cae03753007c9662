#!/usr/bin/env bash
# Drives `kobrel mcp` with the official MCP TypeScript SDK client.
# Usage: sdk.sh <path of kobrel>. Installs the pinned peers on first use.
# Without its peers it is skipped (code 77), except in CI (CI=true), where
# it fails.
set -euo pipefail
kobrel="$1"
saltar=77
[ "${CI:-}" = "true" ] && saltar=1
aqui="$(cd "$(dirname "$0")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "se salta por falta de un par de las pruebas: node y npm" >&2
  exit $saltar
fi
if ! bash "$aqui/instalar.sh"; then
  echo "se salta por falta de un par de las pruebas: el cliente MCP de npm (npm ci en pruebas/mcp)" >&2
  exit $saltar
fi
exec node "$aqui/sdk.mjs" "$kobrel" "$raiz/plantillas"
