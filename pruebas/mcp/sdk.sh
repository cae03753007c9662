#!/usr/bin/env bash
# Drives `kobrel mcp` with the official MCP TypeScript SDK client.
# Usage: sdk.sh <path of kobrel>. Installs the pinned peers on first use.
set -euo pipefail
kobrel="$1"
aqui="$(cd "$(dirname "$0")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node y npm no están: la prueba con el cliente del SDK no se puede hacer" >&2
  exit 77
fi
if ! bash "$aqui/instalar.sh"; then
  echo "no se ha podido instalar el cliente MCP de npm (¿sin red?): la prueba se salta" >&2
  exit 77
fi
exec node "$aqui/sdk.mjs" "$kobrel" "$raiz/plantillas"
