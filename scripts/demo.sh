#!/usr/bin/env bash
# Installs what is missing, builds, and shows the program at work: a memory
# folder made from the templates in a temporary home, its check, the
# session-start text, and one note through the MCP server.
# The package manager's and the compiler's output go to a log file, whose
# path is printed when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
registro="$(mktemp "${TMPDIR:-/tmp}/kobrel-demo-XXXXXX.log")"
paso() {
  echo "$1…"
  shift
  if ! "$@" >>"$registro" 2>&1; then
    echo "ha fallado; lo que ha pasado está en $registro" >&2
    exit 1
  fi
}
paso "Instalando lo que falta" bash scripts/instalar-dependencias.sh
paso "Compilando kobrel" bash scripts/compilar.sh kobrel
rm -f "$registro"
echo "Enseñando Kobrel:"
echo
build="$(cd "${KOBREL_BUILD_DIR:-build}" && pwd)"
kobrel="$build/kobrel"

casa="$(mktemp -d)"
trap 'rm -rf "$casa"' EXIT
export HOME="$casa" KOBREL_AJUSTES="$casa/ajustes.json"
memoria="$casa/Kobrel"
mkdir -p "$memoria"
cp plantillas/perfil.md plantillas/quien-soy.md plantillas/aprendizajes.md "$memoria/"
sed -i '/^## A qué me dedico$/a\\nDiseño muebles a medida para tiendas pequeñas.' "$memoria/perfil.md"
printf '{"carpeta": "%s"}\n' "$memoria" >"$KOBREL_AJUSTES"

echo "\$ kobrel version"
"$kobrel" version
echo
echo "\$ kobrel comprobar $memoria"
"$kobrel" comprobar "$memoria" || true
echo
echo "\$ kobrel perfil"
"$kobrel" perfil
echo
echo
echo "\$ kobrel mcp   (initialize, tools/list y una llamada a recordar)"
respuestas="$(printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"recordar","arguments":{"aprendido":"Prefiere presupuestos con el precio por pieza.","frase":"ponme el precio de cada cosa"}}}' |
  "$kobrel" mcp)"
echo "initialize: $(sed -n 1p <<<"$respuestas" | grep -o '"protocolVersion":"[^"]*","serverInfo":{[^}]*}')"
echo "tools/list: $(sed -n 2p <<<"$respuestas" | grep -o '"name":"[a-z]*"' | tr '\n' ' ')"
echo "recordar:   $(sed -n 3p <<<"$respuestas")"
echo
echo "\$ tail -n 1 $memoria/aprendizajes.md"
tail -n 1 "$memoria/aprendizajes.md"
