#!/usr/bin/env bash
# Drives `kobrel mcp` with the official MCP TypeScript SDK client.
# Usage: sdk.sh <path of kobrel>. Installs the pinned peers on first use; a
# missing one follows pruebas/pares.sh. Runs with a scratch TMPDIR of its own
# (pruebas/temporal.sh).
set -euo pipefail
kobrel="$1"
aqui="$(cd "$(dirname "$0")" && pwd)"
raiz="$(cd "$aqui/../.." && pwd)"
source "$raiz/pruebas/pares.sh"
source "$raiz/pruebas/temporal.sh"
{ command -v node >/dev/null && command -v npm >/dev/null; } || falta_par "node y npm (apt nodejs npm)"
bash "$aqui/instalar.sh" || falta_par "el cliente MCP de npm (npm ci en pruebas/mcp)"
kobrel_temporal
node "$aqui/sdk.mjs" "$kobrel" "$raiz/plantillas"
