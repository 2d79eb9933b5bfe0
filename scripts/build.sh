#!/usr/bin/env bash
# Configures and builds one backend, cpu (the CPU stand-in) or cuda (nvcc), into build/<backend>
# or $BUILD_DIR; everything, or only $BUILD_TARGET. Further arguments go to CMake's configure step.
# Where ccache is installed, it caches the compilers' work.
set -euo pipefail
cd "$(dirname "$0")/.."

backend=${1:-cpu}
shift || true
dir=${BUILD_DIR:-build/$backend}
launchers=()
if command -v ccache >/dev/null 2>&1; then
  # Without a base directory: one would make the sources' paths relative on the command line,
  # and the file names in the programs' messages with them.
  launchers=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_CUDA_COMPILER_LAUNCHER=ccache)
  if [[ $backend == cpu ]]; then
    # The toolkit's pass plugin shapes every .cu file's object, but ccache sees only nvcc's
    # command: the plugin's bytes go into the hash, so that an edit of it compiles them afresh.
    plugin=$(realpath -m "$dir")/toolkit/lib64/cpu_runtime_split.so
    launchers[1]="-DCMAKE_CUDA_COMPILER_LAUNCHER=env;CCACHE_EXTRAFILES=$plugin;ccache"
  fi
fi
cmake -S . -B "$dir" -DGPU_BACKEND="$backend" "${launchers[@]}" "$@"
cmake --build "$dir" -j"$(nproc)" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
