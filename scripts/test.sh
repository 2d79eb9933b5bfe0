#!/usr/bin/env bash
# Installs what is missing, builds both backends (warnings are errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh

scripts/install-deps.sh

scripts/build.sh cpu -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build/cpu && ctest --output-on-failure -j"$(nproc)")

if has_nvcc; then
  scripts/build.sh cuda -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  (cd build/cuda && ctest --output-on-failure -j"$(nproc)")
else
  echo "nvcc not found: the CUDA backend was neither built nor tested."
fi
