# The scratch folder of a test that is a script, as pruebas/principal.cpp
# gives every test program. Sourced, `kobrel_temporal` gives the rest of the
# sourcing script a folder of its own as TMPDIR, "kobrel-pruebas.<pid>-XXXXXX"
# under the TMPDIR it was given (or /tmp, also when that TMPDIR is too deep
# for a socket inside the folder), removed when the script exits,
# passed or failed (it takes the EXIT trap). A script that was killed leaves
# its folder behind; the next one removes the folders whose process is gone
# (under the TMPDIR it was given and under /tmp, where a test makes what the
# user nobody must reach when TMPDIR is out of that user's way).
#
# The home is a folder inside it, "casa", and so are the XDG folders, as
# pruebas/principal.cpp makes them: nothing the script or a program it starts
# writes under the home reaches the person's own. The compiler cache stays
# the one the build uses (the fuzz targets are built by a test).
kobrel_temporal() {
  local base="${TMPDIR:-/tmp}" d pid
  for d in "$base"/kobrel-pruebas.*-* /tmp/kobrel-pruebas.*-*; do
    [ -d "$d" ] || continue
    pid="${d##*/kobrel-pruebas.}"
    pid="${pid%%-*}"
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    [ "$pid" = "$$" ] || [ -e "/proc/$pid" ] || rm -rf -- "$d"
  done
  # A folder deeper than 60 characters cannot hold the Unix socket chromium
  # makes in it (pruebas::kHondoMaximo of pruebas/temporal.h): it goes to /tmp.
  local nombre="kobrel-pruebas.$$-XXXXXX"
  ((${#base} + 1 + ${#nombre} <= 60)) || base=/tmp
  KOBREL_TEMPORAL_PROPIO="$(mktemp -d "$base/$nombre")" || return 1
  chmod 755 "$KOBREL_TEMPORAL_PROPIO"
  trap 'rm -rf -- "$KOBREL_TEMPORAL_PROPIO"' EXIT
  if [ -z "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
    CCACHE_DIR="$(ccache -k cache_dir)" && export CCACHE_DIR
  fi
  # A display keeps working (scripts/ver-panel.sh opens a window on it): its
  # socket named from the old runtime folder, its key from the old home.
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
  fi
  if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  mkdir -m 700 "$KOBREL_TEMPORAL_PROPIO/casa" "$KOBREL_TEMPORAL_PROPIO/ejecucion" || return 1
  export TMPDIR="$KOBREL_TEMPORAL_PROPIO"
  export HOME="$KOBREL_TEMPORAL_PROPIO/casa"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$KOBREL_TEMPORAL_PROPIO/ejecucion"
}
