#!/usr/bin/env bash
# Runs the seeded simulation (kobrel-prueba simular --huellas) of builds of
# the engine over a range of seeds and writes, one line per seed, what each
# run left behind: the exit status, the fingerprints of every device's folder
# and state and of the vault's object names, or the failure. Two builds that
# decide alike write the same lines; `comparar` counts the seeds that match.
#
#   huellas_de_simulacion.sh correr KOBREL_PRUEBA DESDE CUANTAS SALIDA [opciones de simular…]
#   huellas_de_simulacion.sh parejas ANTES DESPUES DESDE CUANTAS SALIDA_ANTES SALIDA_DESPUES [opciones…]
#       3 devices on even seeds, 4 on odd ones, RONDAS rounds (40 unless
#       set), every vault a "carpeta:" store under TMPDIR, at most PARALELO
#       (3 unless set) runs at once; `parejas` runs both builds on each seed,
#       one after the other. Lines are added to the files as runs end, so a
#       run cut short keeps what it did. With RESUMENES set to a file, each
#       run that ends well adds its seed and its summary line there.
#   huellas_de_simulacion.sh comparar ANTES DESPUES
#       prints the counts of identical, differing and failing seeds among
#       those in both files, and the differing ones; exits 1 when one differs.
#   huellas_de_simulacion.sh revisar KOBREL_PRUEBA ARCHIVO SEMILLA… [opciones…]
#       runs the build again, twice, on each seed named and says whether it
#       ends as ARCHIVO's line says each time: a seed that does not replay
#       alike on one build (a pass whose outcome rests on real time, such as
#       the wait for a folder lock held elsewhere) tells nothing of a change.
set -euo pipefail

uno() {  # prueba semilla opciones…
  local prueba="$1" semilla="$2"
  shift 2
  local t
  t="$(mktemp -d)"
  local salida rc=0
  salida="$("$prueba" simular --semilla "$semilla" --dispositivos $((3 + semilla % 2)) --rondas "${RONDAS:-40}" \
    "$@" --huellas "carpeta:$t/v" 2> "$t/errores")" || rc=$?
  if [ "$rc" -eq 0 ]; then
    if [ -n "${RESUMENES:-}" ]; then echo "$semilla $(grep '^simulación: ' <<< "$salida")" >> "$RESUMENES"; fi
    echo "$semilla 0 $(grep '^huella ' <<< "$salida" | tr '\n' ' ')"
  else
    echo "$semilla $rc $(tr '\n' ' ' < "$t/errores")"
  fi
  rm -rf "$t"
}

case "${1:-}" in
  correr)
    [ $# -ge 5 ] || { echo "Uso: $0 correr KOBREL_PRUEBA DESDE CUANTAS SALIDA [opciones…]" >&2; exit 2; }
    prueba="$(realpath "$2")" desde="$3" cuantas="$4" salida="$5"
    shift 5
    export -f uno
    export RONDAS RESUMENES
    seq "$desde" $((desde + cuantas - 1)) |
      xargs -P "${PARALELO:-3}" -I{} bash -c 'uno "$@" >> "$0"' "$salida" "$prueba" {} "$@"
    ;;
  parejas)
    [ $# -ge 7 ] || { echo "Uso: $0 parejas ANTES DESPUES DESDE CUANTAS SALIDA_ANTES SALIDA_DESPUES [opciones…]" >&2; exit 2; }
    antes="$(realpath "$2")" despues="$(realpath "$3")" desde="$4" cuantas="$5" salidaAntes="$6" salidaDespues="$7"
    shift 7
    export -f uno
    export RONDAS
    seq "$desde" $((desde + cuantas - 1)) |
      xargs -P "${PARALELO:-3}" -I{} bash -c 'a="$0" sa="$1" d="$2" sd="$3" s="$4"; shift 4
        uno "$a" "$s" "$@" >> "$sa"; uno "$d" "$s" "$@" >> "$sd"' \
        "$antes" "$salidaAntes" "$despues" "$salidaDespues" {} "$@"
    ;;
  comparar)
    [ $# -eq 3 ] || { echo "Uso: $0 comparar ANTES DESPUES" >&2; exit 2; }
    iguales=0 distintas=0 fallidas=0
    lista=""
    while IFS= read -r semilla; do
      a="$(grep -m1 "^$semilla " "$2")"
      b="$(grep -m1 "^$semilla " "$3")"
      if [ "$(cut -d' ' -f2 <<< "$a")" != 0 ] || [ "$(cut -d' ' -f2 <<< "$b")" != 0 ]; then
        fallidas=$((fallidas + 1))
        [ "$a" == "$b" ] || lista+=" $semilla"
      elif [ "$a" == "$b" ]; then
        iguales=$((iguales + 1))
      else
        distintas=$((distintas + 1))
        lista+=" $semilla"
      fi
    done < <(comm -12 <(cut -d' ' -f1 "$2" | sort) <(cut -d' ' -f1 "$3" | sort))
    echo "$((iguales + distintas + fallidas)) semillas: $iguales idénticas, $distintas distintas, $fallidas fallidas"
    [ -z "$lista" ] || { echo "distintas:$lista"; exit 1; }
    ;;
  revisar)
    [ $# -ge 4 ] || { echo "Uso: $0 revisar KOBREL_PRUEBA ARCHIVO SEMILLA… [opciones…]" >&2; exit 2; }
    prueba="$(realpath "$2")" archivo="$3"
    shift 3
    semillas=()
    while [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; do
      semillas+=("$1")
      shift
    done
    for semilla in "${semillas[@]}"; do
      antes="$(grep -m1 "^$semilla " "$archivo")"
      iguales=0
      for _ in 1 2; do
        [ "$(uno "$prueba" "$semilla" "$@")" == "$antes" ] && iguales=$((iguales + 1))
      done
      echo "semilla $semilla: $iguales de 2 vueltas iguales a la anotada"
    done
    ;;
  *)
    echo "Uso: $0 correr|parejas|comparar|revisar …" >&2
    exit 2
    ;;
esac
