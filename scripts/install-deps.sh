#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking VARN need:
#   scripts/install-deps.sh [bench]
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-jellyfish
  libxml2-utils openssl libssl-dev sqlite3 libsqlite3-dev
  qt6-base-dev libqt6test6 qt6-qpa-plugins fonts-dejavu-core
  xvfb xauth poppler-utils
  openbox xdotool libx11-dev
)
# With "bench": the peers that only the benchmarks use (bench/CMakeLists.txt
# finds them optionally; a benchmark without its peer says so).
if [ "${1:-}" = bench ]; then
  packages+=(libxml2-dev lua5.4 liblua5.4-dev swi-prolog-nox redis-server)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
