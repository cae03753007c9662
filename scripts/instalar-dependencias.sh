#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
paquetes=(
  g++ cmake ninja-build ccache pkg-config
  nlohmann-json3-dev libutf8proc-dev libre2-dev libssl-dev libcurl4-openssl-dev
  zlib1g-dev libdeflate-dev libspng-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
  util-linux git diffutils zip unzip ripgrep time nodejs libxml2-utils libplist-utils librsvg2-bin pngcheck jq
  python3 python3-botocore python3-boto3
  python3-mnemonic python3-cryptography
  chromium
  woff-tools fontconfig zbar-tools python3-segno
  clang-16 libclang-rt-16-dev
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
source scripts/caches.sh
kobrel_caches

# The fonts the program holds (npm, pinned by letras/package-lock.json): the
# build cannot go on without them. Their packages' install scripts (telemetry)
# are not run.
if [ ! -d letras/node_modules ] || [ letras/package-lock.json -nt letras/node_modules ]; then
  if ! npm ci --prefix letras --ignore-scripts --no-audit --no-fund --loglevel=error; then
    echo "error: npm ci en letras/ ha fallado: sin esas letras no se puede compilar la app" >&2
    exit 1
  fi
fi

# Outside programs that some tests run (npm, pinned by each folder's lock
# file). In CI (CI=true) a failed install is an error; elsewhere the tests
# that need the folder are skipped, saying so.
en_ci=false
[ "${CI:-}" = "true" ] && en_ci=true
# Prints the first package of the lock file in folder $1 that is not installed.
npm_falta() {
  node -e '
    const fs = require("fs"), path = require("path");
    const dir = process.argv[1];
    const lock = JSON.parse(fs.readFileSync(path.join(dir, "package-lock.json"), "utf8"));
    const raiz = (lock.packages && lock.packages[""]) || {};
    for (const n of Object.keys({ ...raiz.dependencies, ...raiz.devDependencies })) {
      if (!fs.existsSync(path.join(dir, "node_modules", n, "package.json"))) {
        console.log(n);
        break;
      }
    }' "$1"
}
for lista in pruebas/*/package-lock.json; do
  [ -e "$lista" ] || continue
  dir="$(dirname "$lista")"
  if [ ! -d "$dir/node_modules" ] || [ "$lista" -nt "$dir/node_modules" ] || [ -n "$(npm_falta "$dir")" ]; then
    if ! npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error; then
      if $en_ci; then
        echo "error: npm ci en $dir ha fallado: faltan los pares de las pruebas de $lista" >&2
        exit 1
      fi
      echo "aviso: npm ci en $dir ha fallado; sus pruebas se saltarán" >&2
    fi
  fi
done

# In CI every peer of the tests must be here: one line names a missing one.
if $en_ci; then
  falta() {
    echo "error: falta $1, que las pruebas necesitan en CI" >&2
    exit 1
  }
  for orden in node npm git unzip flock diff3 python3 chromium xmllint plistutil zbarimg fc-scan clang++-16; do
    command -v "$orden" >/dev/null || falta "la orden $orden"
  done
  /usr/bin/python3 -c 'import mnemonic' 2>/dev/null || falta "python3-mnemonic (apt)"
  python3 -c 'import botocore.auth' 2>/dev/null || falta "python3-botocore (apt)"
  command -v moto_server >/dev/null || falta "moto_server (el servidor S3 de moto, que viene con el Python de la imagen)"
  for lista in pruebas/*/package-lock.json; do
    [ -e "$lista" ] || continue
    paquete="$(npm_falta "$(dirname "$lista")")"
    [ -z "$paquete" ] || falta "el paquete npm $paquete de $lista"
  done
fi
