#!/usr/bin/env bash
# Benchmark, never a test: the engine against restic (apt) on the same notes,
# in the same run, at 1,000 and 10,000 notes of about 2 KB of Markdown spread
# over a few folders:
#   - first upload: the first pass of a device over the whole folder, against
#     `restic backup` into a new repository;
#   - second device: a device whose folder is empty gets every note, against
#     `restic restore` of the latest snapshot into an empty folder;
#   - a pass with 10 notes changed, and one with nothing changed, against
#     `restic backup` of the same folder;
# each as wall time, processor time (user + system) and peak memory (GNU
# time), with the ratios, plus the bytes stored. Kobrel and restic run one
# after the other for every row, so both see the same load; the load average
# is printed with the table. On a busy machine the processor time tells more
# than the wall time: restic runs on every core, the engine on one. A vault
# copy of 5,000 objects is timed at the end.
#   comparar.sh                 the vaults are folder stores ("carpeta:") in a
#                               temporary folder
#   KOBREL_BUILD_DIR            the build whose kobrel-prueba runs (use a
#                               Release build: cmake -DCMAKE_BUILD_TYPE=Release)
#   NOTAS="1000 10000"          the sizes
set -euo pipefail
build="${KOBREL_BUILD_DIR:-$(dirname "$0")/../../build}"
prueba="$build/kobrel-prueba"
command -v restic > /dev/null || { echo "falta restic (apt install restic)" >&2; exit 1; }
[ -x "$prueba" ] || { echo "falta $prueba" >&2; exit 1; }
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
codigo=000102030405060708090a0b0c0d0e0f
nuevo=0f0e0d0c0b0a09080706050403020100
export RESTIC_PASSWORD=kobrel RESTIC_CACHE_DIR="$t/cache-restic"

# Runs the command with its output thrown away; prints "<seconds> <peak KiB>
# <processor seconds>".
medir() {
  /usr/bin/time -f '%e %M %U %S' -o "$t/tiempo" "$@" > /dev/null 2> "$t/salida" || {
    cat "$t/salida" >&2
    return 1
  }
  local e m u s
  read -r e m u s < "$t/tiempo"
  echo "$e $m $(echo "$u + $s" | bc)"
}

# `n` notes of about 2 KB of Markdown under $1: a title, a few paragraphs and
# a list, drawn from a fixed vocabulary with a fixed seed, in 20 folders.
notas() {
  local carpeta="$1" n="$2"
  awk -v n="$n" -v raiz="$carpeta" 'BEGIN {
    srand(59)
    split("cliente reunión proyecto entrega factura idea nota revisar llamar correo propuesta presupuesto " \
          "diseño equipo semana lunes martes plazo contrato tarea pendiente hecho mejorar preguntar " \
          "documento borrador versión precio cambio prioridad memoria contexto resumen decisión", p, " ")
    np = length(p)
    for (i = 1; i <= n; i++) {
      dir = raiz "/" sprintf("carpeta-%02d", i % 20)
      if (i <= 20) system("mkdir -p " dir)
      f = dir "/nota-" i ".md"
      texto = "# " p[int(rand() * np) + 1] " " i "\n\n"
      while (length(texto) < 1900) {
        linea = (rand() < 0.3) ? "- " : ""
        k = int(rand() * 14) + 6
        for (j = 0; j < k; j++) linea = linea p[int(rand() * np) + 1] " "
        texto = texto linea "\n"
        if (rand() < 0.2) texto = texto "\n"
      }
      printf "%s", texto > f
      close(f)
    }
  }'
  touch -d '1 hour ago' "$carpeta"/*/*
}

razon() { echo "scale=2; $1 / $2" | bc; }

fila() {  # what, kobrel "<s> <KiB> <cpu s>", restic "<s> <KiB> <cpu s>"
  local k=($2) r=($3)
  printf '| %-36s | %7s s | %7s s | %5s MiB | %7s s | %7s s | %5s MiB | %6s× | %6s× |\n' "$1" "${k[0]}" "${k[2]}" \
    "$((k[1] / 1024))" "${r[0]}" "${r[2]}" "$((r[1] / 1024))" "$(razon "${k[0]}" "${r[0]}")" \
    "$(razon "${k[2]}" "${r[2]}")"
}

echo "carga al empezar: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) núcleos; $(restic version | cut -d' ' -f1-2)"
printf '| %-36s | %9s | %9s | %9s | %9s | %9s | %9s | %7s | %7s |\n' qué Kobrel CPU pico restic CPU pico razón \
  "razón CPU"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..38})" ----------- ----------- ----------- \
  ----------- ----------- ----------- --------- ---------
for n in ${NOTAS:-1000 10000}; do
  m="$t/m$n"
  notas "$m" "$n"
  direccion="carpeta:$t/v$n"
  restic init -q -r "$t/r$n" > /dev/null

  k=$(medir "$prueba" pasada "$codigo" "$direccion" "$t/a$n.json" "$m" A)
  r=$(medir restic backup -q -r "$t/r$n" "$m")
  fila "primera subida, $n notas" "$k" "$r"

  mkdir -p "$t/b$n" "$t/rr$n"
  k=$(medir "$prueba" pasada "$codigo" "$direccion" "$t/b$n.json" "$t/b$n" B)
  r=$(medir restic restore -q -r "$t/r$n" latest --target "$t/rr$n")
  fila "segundo dispositivo, $n notas" "$k" "$r"
  if ! diff -rq --exclude=".*" "$m" "$t/b$n" > /dev/null; then
    echo "el segundo dispositivo no tiene las mismas notas" >&2
    exit 1
  fi

  for i in $(seq 1 10); do
    f="$m/carpeta-$(printf %02d $((i % 20)))/nota-$i.md"
    echo "- una línea más $i" >> "$f"
    touch -d '1 minute ago' "$f"
  done
  k=$(medir "$prueba" pasada "$codigo" "$direccion" "$t/a$n.json" "$m" A)
  r=$(medir restic backup -q -r "$t/r$n" "$m")
  fila "pasada con 10 cambiadas, $n notas" "$k" "$r"

  k=$(medir "$prueba" pasada "$codigo" "$direccion" "$t/a$n.json" "$m" A)
  r=$(medir restic backup -q -r "$t/r$n" "$m")
  fila "pasada sin cambios, $n notas" "$k" "$r"

  bk=$(du -sb "$t/v$n" | cut -f1)
  br=$(du -sb "$t/r$n" | cut -f1)
  printf '| %-36s | %6s MB | %9s | %9s | %6s MB | %9s | %9s | %6s× | %7s |\n' "bytes guardados, $n notas" \
    "$(razon "$bk" 1000000)" "$(find "$t/v$n" -type f | wc -l) obj." "" "$(razon "$br" 1000000)" \
    "$(find "$t/r$n" -type f | wc -l) arch." "" "$(razon "$bk" "$br")" ""
  rm -rf "$m" "$t/b$n" "$t/rr$n" "$t/r$n"
done
echo "carga al acabar: $(cut -d' ' -f1-3 /proc/loadavg)"

mkdir -p "$t/g"
for i in $(seq 1 4998); do echo "nota $i" > "$t/g/n-$i.md"; done
touch -d '1 hour ago' "$t"/g/*
direccion2="carpeta:$t/v2"
"$prueba" pasada "$nuevo" "$direccion2" "$t/e2.json" "$t/g" B > /dev/null
copia=$(medir "$prueba" copiar "$direccion2" "$nuevo" "$codigo")
copia=($copia)
echo "copia de 5.000 objetos: ${copia[0]} s"
