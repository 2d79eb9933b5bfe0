#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need. Runs as root.
# clang (14) builds the fuzz targets; clang-19 compiles the CPU toolkit's .cu files, with its
# sanitizer and OpenMP runtimes for users' -Xcompiler -fsanitize= and -fopenmp, and LLVM 19 for
# the toolkit's pass plugin, with FileCheck (llvm-19-tools) for the plugin's tests; libclang's
# Python bindings read the headers for the test of the toolkit's API surface. (libomp-19-dev
# replaces libomp-dev, clang 14's: only one can be installed, and nothing here uses clang 14's
# OpenMP.)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopencv-dev libx11-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils
  clang libclang-rt-14-dev
  clang-19 llvm-19-dev llvm-19-tools libclang-rt-19-dev libomp-19-dev python3-clang-19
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
  # Another install under way is waited for, not failed on.
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
