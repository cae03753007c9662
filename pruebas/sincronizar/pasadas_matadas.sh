#!/usr/bin/env bash
# Three devices over one folder store, their passes killed with SIGKILL at
# random moments, again and again, with entries no device wrote in the
# store. Between passes each device appends inbox lines and edits, makes and
# deletes notes; some passes run whole, others are started and killed after
# a random delay (drawn around how long a pass took so far), and now and
# then two devices pass at once, one of them perhaps killed. At the end
# every device passes, unkilled, until nothing moves, and the run checks:
# the three folders are identical, every inbox line appended is in every
# inbox exactly once, and the last content written to each note is there,
# as the note or as a conflict copy. It prints the counts (kills, passes,
# lines, note edits) and exits 1 on a failure.
#
#   pasadas_matadas.sh KOBREL_PRUEBA SEMILLA [MATADAS]
#       runs until MATADAS passes (200 unless given) were killed mid-pass.
#       Everything (HOME, TMPDIR, the store, the devices) lives in a folder
#       made by mktemp and removed at the end (kept, and named, when
#       GUARDAR=1). The actions, the devices and the delays come from the
#       seed; where a kill lands inside a pass rests on real time, so a
#       seed replays the same script, not always the same kill points.
#
# Files a pass writes are dated now, and a pass leaves a file dated in the
# last two seconds for a later pass (it may still be being written): after
# every pass the harness dates what was written in the last seconds a few
# seconds back, as the time between two passes of the background process
# would, each file with nanoseconds of its own.
set -euo pipefail

[ $# -ge 2 ] || { echo "Uso: $0 KOBREL_PRUEBA SEMILLA [MATADAS]" >&2; exit 2; }
prueba="$(realpath "$1")" semilla="$2" objetivo="${3:-200}"

raiz="$(mktemp -d)"
terminar() {
  if [ "${GUARDAR:-0}" = 1 ]; then echo "guardado en $raiz" >&2; else rm -rf "$raiz"; fi
}
trap terminar EXIT
export HOME="$raiz/casa" TMPDIR="$raiz/tmp"
mkdir -p "$HOME" "$TMPDIR"

RANDOM=$semilla
codigo="$(printf '%08x' $((semilla & 0xffffffff)) $((semilla * 7 & 0xffffffff)) 3 5)"
almacen="carpeta:$raiz/almacen"
n=3

matadas=0 pasadas=0 enteras=0 errores=0 lineas=0 ediciones=0 nanos=0
ms=60  # how long a pass took, on average so far
declare -a bandeja=()
declare -A ultima=()  # note path → the last content written ("" deleted)

memoria() { echo "$raiz/d$1/memoria"; }
azar() { echo $((RANDOM % $1)); }  # 0 … $1-1

# Dates what was written in the last 3 seconds 5 seconds back.
atrasar() {
  local ahora f
  ahora="$(date +%s)"
  while IFS= read -r -d '' f; do
    nanos=$((nanos + 1))
    touch -h -d "@$((ahora - 5)).$(printf '%09d' "$nanos")" "$f"
  done < <(find "$raiz"/d*/memoria -newermt "@$((ahora - 3))" -type f -print0)
}

# Writes `datos` to note `ruta` of device d, dated a few seconds back.
escribir() {
  local d="$1" ruta="$2" datos="$3"
  mkdir -p "$(dirname "$(memoria "$d")/$ruta")"
  printf '%s' "$datos" > "$(memoria "$d")/$ruta"
  atrasar
}

# Starts a pass of device d; its output goes to $raiz/salida<d>.
declare -A pids=() desde=()
empezar() {
  local d="$1"
  desde[$d]="$(date +%s%N)"
  "$prueba" pasada "$codigo" "$almacen" "$raiz/d$d/estado.json" "$(memoria "$d")" "D$d" \
    > "$raiz/salida$d" 2>&1 &
  pids[$d]=$!
}

# Waits for the pass of device d; with a delay in ms, kills it after that.
acabar() {
  local d="$1" espera="${2:-}" rc=0
  if [ -n "$espera" ]; then
    sleep "$((espera / 1000)).$(printf '%03d' $((espera % 1000)))"
    kill -KILL "${pids[$d]}" 2> /dev/null || true
  fi
  { wait "${pids[$d]}"; } 2> /dev/null || rc=$?
  pasadas=$((pasadas + 1))
  if [ "$rc" -eq 137 ]; then
    matadas=$((matadas + 1))
  elif [ "$rc" -ne 0 ]; then
    errores=$((errores + 1))
    echo "semilla $semilla: la pasada de D$d acabó con $rc: $(tr '\n' ' ' < "$raiz/salida$d")" >&2
  else
    enteras=$((enteras + 1))
    ms=$(((ms * 7 + ($(date +%s%N) - desde[$d]) / 1000000) / 8))
  fi
}

# One pass of device d; with a delay in ms, killed after it.
pasar() {
  empezar "$1"
  acabar "$1" "${2:-}"
  atrasar
}

# Passes of devices d and e at once, e's killed after a delay when given.
juntas() {
  empezar "$1"
  empezar "$2"
  acabar "$2" "${3:-}"
  acabar "$1"
  atrasar
}

# Entries no device wrote, in the vault's folder: a file-sync client's
# droppings, a device folder outside the name alphabet, junk at a far
# number of a device, a bad announcement.
intrusos() {
  local v ids
  v="$(find "$raiz/almacen" -mindepth 1 -maxdepth 1 -type d | head -1)"
  mapfile -t ids < <(find "$v/cambios" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
  printf 'x' > "$v/desktop.ini"
  printf '\0\1' > "$v/.DS_Store"
  mkdir -p "$v/cambios/Ajeno Ñ" "$v/dispositivos"
  printf 'basura' > "$v/cambios/Ajeno Ñ/000000000001"
  printf '{' > "$v/dispositivos/ajeno.json"
  if [ "${#ids[@]}" -gt 0 ]; then
    local d="${ids[$(azar "${#ids[@]}")]}"
    printf 'y' > "$v/cambios/$d/desktop.ini"
    head -c 40 /dev/urandom > "$v/cambios/$d/900000000001"
    : > "$v/cambios/$d/Thumbs.db"
  fi
}

# Every device joins: the first sends its inbox, the others take it in.
mkdir -p "$(memoria 0)" "$(memoria 1)" "$(memoria 2)"
escribir 0 aprendizajes.md $'# Aprendizajes\n\n'
for vuelta in 1 2; do
  for d in 0 1 2; do pasar "$d"; done
done
intrusos

paso=0
while [ "$matadas" -lt "$objetivo" ]; do
  paso=$((paso + 1))
  d="$(azar $n)"
  que="$(azar 100)"
  if [ "$que" -lt 30 ]; then
    lineas=$((lineas + 1))
    linea="- L$lineas de D$d en el paso $paso"
    bandeja+=("$linea")
    printf '%s\n' "$linea" >> "$(memoria "$d")/aprendizajes.md"
    atrasar
  elif [ "$que" -lt 45 ]; then
    ruta="notas/n$(azar 6).md"
    if [ -f "$(memoria "$d")/$ruta" ] && [ "$(azar 4)" -eq 0 ]; then
      rm -f "$(memoria "$d")/$ruta"
      ultima[$ruta]=""
    else
      ediciones=$((ediciones + 1))
      datos="$ruta: edición $ediciones de D$d en el paso $paso"
      escribir "$d" "$ruta" "$datos"$'\n'
      ultima[$ruta]="$datos"
    fi
  elif [ "$que" -lt 55 ]; then
    pasar "$d"
  elif [ "$que" -lt 65 ]; then
    if [ "$(azar 2)" -eq 0 ]; then
      juntas "$d" $(((d + 1) % n))
    else
      juntas "$d" $(((d + 1) % n)) "$(azar $((ms * 3 / 4 + 1)))"
    fi
  else
    pasar "$d" "$(azar $((ms * 3 / 4 + 1)))"
  fi
  if [ "$(azar 200)" -eq 0 ]; then intrusos; fi
done

# Quiet: every device, unkilled, until a round moves nothing.
quieto=0
for vuelta in $(seq 1 30); do
  movido=0
  for d in 0 1 2; do
    pasar "$d"
    grep -q '^subidos 0, bajados 0, conflictos 0' "$raiz/salida$d" || movido=1
  done
  if [ "$movido" -eq 0 ]; then quieto=1; break; fi
  sleep 1
done

fallos=()
[ "$quieto" -eq 1 ] || fallos+=("los dispositivos no se quedan quietos")
for d in 1 2; do
  if ! diff -r "$(memoria 0)" "$(memoria "$d")" > "$raiz/diferencias" 2>&1; then
    fallos+=("D0 y D$d difieren: $(head -c 600 "$raiz/diferencias" | tr '\n' ' ')")
  fi
done
for d in 0 1 2; do
  for linea in "${bandeja[@]}"; do
    veces="$(grep -cFx -- "$linea" "$(memoria "$d")/aprendizajes.md" || true)"
    [ "$veces" = 1 ] || fallos+=("D$d: la línea «$linea» está $veces veces")
  done
  for ruta in "${!ultima[@]}"; do
    datos="${ultima[$ruta]}"
    [ -n "$datos" ] || continue
    grep -rqFx -- "$datos" "$(memoria "$d")" || fallos+=("D$d: falta «$datos»")
  done
done
copias="$(find "$(memoria 0)" -path '*conflictos*' -type f | wc -l)"

echo "semilla $semilla: $matadas pasadas matadas, $pasadas pasadas ($enteras enteras, $errores con error)," \
  "$lineas líneas, $ediciones ediciones, $copias copias en conflicto, $paso pasos, una pasada entera $ms ms"
if [ "${#fallos[@]}" -gt 0 ]; then
  printf 'semilla %s: %s\n' "$semilla" "${fallos[@]}" >&2
  exit 1
fi
