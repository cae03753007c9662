#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
paquetes=(
  g++ cmake ninja-build ccache pkg-config
  nlohmann-json3-dev libutf8proc-dev libre2-dev libssl-dev libcurl4-openssl-dev
  zlib1g-dev libspng-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
  util-linux git diffutils zip unzip ripgrep nodejs libxml2-utils libplist-utils
  python3 python3-botocore python3-boto3
  python3-mnemonic python3-cryptography
  chromium
  woff-tools fontconfig zbar-tools python3-segno
)
faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
# The MCP SDK client of the tests runs on node (18 or newer) with npm.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  faltan+=(nodejs npm)
fi
if ((${#faltan[@]})); then
  sudo_=""
  [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${faltan[@]}"
fi

cd "$(dirname "$0")/.."

# The fonts the program holds (npm, pinned by letras/package-lock.json): the
# build cannot go on without them. Their packages' install scripts (telemetry)
# are not run.
if [ ! -d letras/node_modules ] || [ letras/package-lock.json -nt letras/node_modules ]; then
  if ! npm ci --prefix letras --ignore-scripts --no-audit --no-fund --loglevel=error; then
    echo "error: npm ci en letras/ ha fallado: sin esas letras no se puede compilar la app" >&2
    exit 1
  fi
fi

# Outside programs that some tests run (npm, pinned by each folder's lock file).
for lista in pruebas/*/package-lock.json; do
  [ -e "$lista" ] || continue
  dir="$(dirname "$lista")"
  if [ ! -d "$dir/node_modules" ] || [ "$lista" -nt "$dir/node_modules" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error || echo "aviso: npm ci en $dir ha fallado; sus pruebas se saltarán" >&2
  fi
done
