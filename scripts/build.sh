#!/usr/bin/env bash
# Configures and builds one backend, cpu (the CPU stand-in) or cuda (nvcc), into build/<backend>
# or $BUILD_DIR. Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

backend=${1:-cpu}
shift || true
dir=${BUILD_DIR:-build/$backend}
cmake -S . -B "$dir" -DGPU_BACKEND="$backend" "$@"
cmake --build "$dir" -j"$(nproc)"
