#!/usr/bin/env bash
# The fuzz targets of fuzz/, built with clang-16 and libFuzzer in
# ${KOBREL_BUILD_DIR:-build}/fuzz-clang.
#   scripts/fuzz.sh compilar                builds them all, and every library
#                                           of the program with the same compiler
#   scripts/fuzz.sh probar OBJETIVO         replays its corpus; in CI (CI=true)
#                                           then fuzzes it for 30 s
#   scripts/fuzz.sh OBJETIVO SEGUNDOS       fuzzes it for that long
# New inputs go to <build>/fuzz-clang/nuevos/OBJETIVO, crashes to <build>/fuzz-clang/fallos/.
# Without clang-16 the tests follow pruebas/pares.sh (skipped, or failed in
# CI); they run with a scratch TMPDIR of their own (pruebas/temporal.sh).
# A crash, a leak or a timeout exits with 1 (libFuzzer's own codes are 77,
# which CTest reads as a skip, and 70); running out of memory exits with 71.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOBREL_BUILD_DIR:-$raiz/build}"
dir="$build/fuzz-clang"
source "$raiz/pruebas/pares.sh"
source "$raiz/pruebas/temporal.sh"
source "$raiz/scripts/caches.sh"
command -v clang++-16 >/dev/null || falta_par "clang-16 (apt clang-16 libclang-rt-16-dev)"
# The compiler cache under the build folder, as scripts/compilar.sh keeps
# it, unless the person keeps one of their own.
KOBREL_BUILD_DIR="$build" kobrel_caches
kobrel_temporal

compilar() {
  local generador=()
  command -v ninja >/dev/null && generador=(-G Ninja)
  CC=clang-16 CXX=clang++-16 cmake -S "$raiz" -B "$dir" "${generador[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOBREL_FUZZ=ON >/dev/null
  local objetivos=()
  for f in "$raiz"/fuzz/*.cpp; do objetivos+=("fuzz_$(basename "$f" .cpp)"); done
  # The command part links every package: a library that clang-16 cannot
  # build fails here, before a target needs it.
  objetivos+=(kobrel_cmd)
  cmake --build "$dir" -j "$(nproc)" --target "${objetivos[@]}"
}

correr() {  # objetivo, then libFuzzer's options
  local objetivo="$1"
  shift
  local programa="$dir/fuzz/fuzz_$objetivo"
  [ -x "$programa" ] || { echo "falta $programa: scripts/fuzz.sh compilar" >&2; exit 1; }
  mkdir -p "$dir/nuevos/$objetivo" "$dir/fallos"
  "$programa" -error_exitcode=1 -timeout_exitcode=1 -artifact_prefix="$dir/fallos/$objetivo-" "$@" \
    "$dir/nuevos/$objetivo" "$raiz/fuzz/corpus/$objetivo"
}

case "${1:-}" in
  compilar) compilar ;;
  probar)
    correr "$2" -runs=0
    if [ "${CI:-}" = "true" ]; then correr "$2" -max_total_time=30 -print_final_stats=1; fi
    ;;
  *)
    [ $# -eq 2 ] || { echo "Uso: scripts/fuzz.sh compilar | probar OBJETIVO | OBJETIVO SEGUNDOS" >&2; exit 2; }
    correr "$1" -max_total_time="$2" -print_final_stats=1
    ;;
esac
