# The scratch folder of a test that is a script, as pruebas/principal.cpp
# gives every test program. Sourced, `kobrel_temporal` gives the rest of the
# sourcing script a folder of its own as TMPDIR, "kobrel-pruebas.<pid>-XXXXXX"
# under the TMPDIR it was given (or /tmp), removed when the script exits,
# passed or failed (it takes the EXIT trap). A script that was killed leaves
# its folder behind; the next one removes the folders whose process is gone.
kobrel_temporal() {
  local base="${TMPDIR:-/tmp}" d pid
  for d in "$base"/kobrel-pruebas.*-*; do
    [ -d "$d" ] || continue
    pid="${d##*/kobrel-pruebas.}"
    pid="${pid%%-*}"
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    [ "$pid" = "$$" ] || [ -e "/proc/$pid" ] || rm -rf -- "$d"
  done
  KOBREL_TEMPORAL_PROPIO="$(mktemp -d "$base/kobrel-pruebas.$$-XXXXXX")" || return 1
  chmod 755 "$KOBREL_TEMPORAL_PROPIO"
  export TMPDIR="$KOBREL_TEMPORAL_PROPIO"
  trap 'rm -rf -- "$KOBREL_TEMPORAL_PROPIO"' EXIT
}
