#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
paquetes=(
  g++ cmake ninja-build ccache pkg-config
  nlohmann-json3-dev libutf8proc-dev libre2-dev libssl-dev libcurl4-openssl-dev
  zlib1g-dev libspng-dev libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
  util-linux git diffutils zip unzip
  python3-mnemonic
)
faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if ((${#faltan[@]})); then
  sudo_=""
  [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${faltan[@]}"
fi
