# Sourced by the scripts that fill caches (scripts/compilar.sh,
# scripts/instalar-dependencias.sh): the compiler's (ccache) and npm's go
# under the build folder, so that nothing of theirs lands in the home, unless
# the person already keeps one of their own or names one: then that one is
# used, and shared with their other builds.
kobrel_caches() {
  local build="${KOBREL_BUILD_DIR:-build}" casa="${HOME:-}"
  mkdir -p "$build"
  build="$(cd "$build" && pwd)"
  if [ -z "${CCACHE_DIR:-}" ] && [ ! -d "$casa/.ccache" ] && [ ! -d "${XDG_CACHE_HOME:-$casa/.cache}/ccache" ] &&
    [ ! -e "${XDG_CONFIG_HOME:-$casa/.config}/ccache/ccache.conf" ]; then
    export CCACHE_DIR="$build/ccache"
  fi
  if [ -z "${npm_config_cache:-}" ] && [ -z "${NPM_CONFIG_CACHE:-}" ] && [ ! -d "$casa/.npm" ] &&
    [ ! -e "$casa/.npmrc" ]; then
    export npm_config_cache="$build/npm"
  fi
}
