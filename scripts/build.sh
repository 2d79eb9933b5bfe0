#!/usr/bin/env bash
# Configures and builds one backend into build/<backend>: cpu (the CPU stand-in) or cuda (nvcc).
# Further arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

backend=${1:-cpu}
shift || true
cmake -S . -B "build/$backend" -DGPU_BACKEND="$backend" "$@"
cmake --build "build/$backend" -j"$(nproc)"
