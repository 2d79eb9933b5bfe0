#!/usr/bin/env bash
# Installs what is missing, builds both backends (warnings are errors) and runs every test, on the
# CPU backend also in a sanitizer build and a race-checking build, and runs the fuzz targets for a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh

scripts/install-deps.sh

scripts/build.sh cpu -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build/cpu && ctest --output-on-failure -j"$(nproc)")

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer. A cudaMalloc that cannot
# be served must return null there too, as it does in the normal build; leaks inside the system's
# GUI libraries are not ours.
BUILD_DIR=build/cpu-sanitize scripts/build.sh cpu -DSANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build/cpu-sanitize &&
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/../../tests/lsan.supp" \
  ctest --output-on-failure -j"$(nproc)")

# The same suite with every GPU thread a ThreadSanitizer fiber: the project's kernels are shown
# free of data races, and a deliberately racy kernel must be reported. A cudaMalloc that cannot be
# served returns null here too; reports from inside the system's image and window libraries are not ours.
BUILD_DIR=build/cpu-racecheck scripts/build.sh cpu -DRACECHECK=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build/cpu-racecheck &&
  TSAN_OPTIONS=allocator_may_return_null=1:suppressions="$PWD/../../tests/tsan.supp" \
  ctest --output-on-failure -j"$(nproc)")

# Each fuzz target for about a minute; a finding fails the run.
scripts/fuzz.sh 60

if has_nvcc; then
  scripts/build.sh cuda -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  (cd build/cuda && ctest --output-on-failure -j"$(nproc)")
else
  echo "nvcc not found: the CUDA backend was neither built nor tested."
fi
