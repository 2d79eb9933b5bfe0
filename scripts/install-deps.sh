#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need. Runs as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopencv-dev libx11-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils
  clang libclang-rt-14-dev libomp-dev
  python3 ninja-build
  libboost-context-dev
  ccache
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
