#!/usr/bin/env bash
# Benchmark, never a test: the engine's first upload of 1,000 notes of about
# 2 KiB and an unchanged second pass, against `restic backup` of the same
# folder to a local repository (run twice), as ratios; and a vault copy of
# 5,000 objects.
#   comparar.sh [<dirección>]   (default: a folder store in a temporary folder)
set -euo pipefail
build="${KOBREL_BUILD_DIR:-$(dirname "$0")/../../build}"
prueba="$build/kobrel-prueba"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
direccion="${1:-carpeta:$t/v}"
codigo=000102030405060708090a0b0c0d0e0f
nuevo=0f0e0d0c0b0a09080706050403020100

segundos() { local a=$(date +%s.%N); "$@" > /dev/null; local b=$(date +%s.%N); echo "$b - $a" | bc; }

mkdir -p "$t/m"
for i in $(seq 1 1000); do
  head -c 1500 /dev/urandom | base64 -w 76 > "$t/m/nota-$i.md"
done
touch -d '1 hour ago' "$t"/m/*
primera=$(segundos "$prueba" pasada "$codigo" "$direccion" "$t/e.json" "$t/m" A)
segunda=$(segundos "$prueba" pasada "$codigo" "$direccion" "$t/e.json" "$t/m" A)
export RESTIC_PASSWORD=kobrel
restic init -q -r "$t/r" > /dev/null
r1=$(segundos restic backup -q -r "$t/r" "$t/m")
r2=$(segundos restic backup -q -r "$t/r" "$t/m")
echo "1.000 notas, primera pasada: ${primera} s; restic: ${r1} s; proporción $(echo "scale=2; $primera / $r1" | bc)"
echo "1.000 notas, segunda pasada: ${segunda} s; restic: ${r2} s; proporción $(echo "scale=2; $segunda / $r2" | bc)"

mkdir -p "$t/g"
for i in $(seq 1 4998); do echo "nota $i" > "$t/g/n-$i.md"; done
touch -d '1 hour ago' "$t"/g/*
direccion2="${1:-carpeta:$t/v2}"
"$prueba" pasada "$nuevo" "$direccion2" "$t/e2.json" "$t/g" B > /dev/null
copia=$(segundos "$prueba" copiar "$direccion2" "$nuevo" "$codigo")
echo "copia de 5.000 objetos: ${copia} s"
