#!/usr/bin/env bash
# Installs what is missing, builds, and shows the program at work: a memory
# folder made from the templates in a temporary home, its check, the
# session-start text, and one note through the MCP server, each result told
# in words. The package manager's and the compiler's output go to a log file,
# whose path is printed when a step fails; while the program builds, its
# progress is shown (a bar on a terminal, a line per tenth otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
registro="$(mktemp "${TMPDIR:-/tmp}/kobrel-demo-XXXXXX.log")"
fallo() {
  echo "ha fallado; lo que ha pasado está en $registro" >&2
  exit 1
}
paso() {
  echo "$1…"
  shift
  "$@" >>"$registro" 2>&1 || fallo
}
# The build's lines go to the log; its steps ("[n/N]" from ninja, "[ n%]"
# from make) become the progress.
compilar() {
  echo "Compilando kobrel (la primera vez tarda unos minutos)…"
  local tty=0
  [ -t 1 ] && tty=1
  bash scripts/compilar.sh kobrel 2>&1 | awk -v registro="$registro" -v tty="$tty" '
    function mostrar(p, cuenta,   lleno, barra, i) {
      if (tty) {
        lleno = int(p / 5)
        barra = ""
        for (i = 0; i < 20; i++) barra = barra (i < lleno ? "#" : ".")
        printf "\r  [%s] %3d %% %s", barra, p, cuenta
        fflush()
      } else if (int(p / 10) > visto) {
        visto = int(p / 10)
        printf "  %3d %% %s\n", p, cuenta
        fflush()
      }
      hubo = 1
    }
    BEGIN { visto = -1 }
    { print >>registro; fflush(registro) }
    /^\[[0-9]+\/[0-9]+\]/ {
      split(substr($0, 2, index($0, "]") - 2), n, "/")
      if (n[1] > 0 && n[2] > 0) mostrar(int(n[1] * 100 / n[2]), "(" n[1] " de " n[2] " pasos)")
    }
    /^\[ *[0-9]+%\]/ { mostrar(substr($0, 2, index($0, "%") - 2) + 0, "") }
    /^ninja: no work to do/ { print "  ya estaba compilado" }
    END { if (tty && hubo) print "" }
  ' || fallo
}
paso "Instalando lo que falta (apt y npm; puede tardar unos minutos)" bash scripts/instalar-dependencias.sh
compilar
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
echo "\$ kobrel mcp   (lo que un programa de IA le pide: presentarse, sus herramientas y apuntar algo con recordar)"
respuestas="$(printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"recordar","arguments":{"aprendido":"Prefiere presupuestos con el precio por pieza.","frase":"ponme el precio de cada cosa"}}}' |
  "$kobrel" mcp)"
# One reply per line, in the order asked; each told in words.
respuesta() { sed -n "$1p" <<<"$respuestas"; }
respuesta 1 | jq -r '"Se presenta como \(.result.serverInfo.name) \(.result.serverInfo.version), con la versión \(.result.protocolVersion) del protocolo MCP."'
respuesta 2 | jq -r '"Sus herramientas: \([.result.tools[].name] | join(", "))."'
respuesta 3 | jq -r 'if .result.isError then "recordar ha fallado: " else "recordar contesta: " end + ([.result.content[]? | select(.type == "text") | .text] | join(" "))'
echo
echo "\$ tail -n 1 $memoria/aprendizajes.md"
tail -n 1 "$memoria/aprendizajes.md"
