#!/usr/bin/env bash
# Installs what is missing, builds both backends (warnings are errors) and runs every test: the CPU
# backend's suite, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the tests
# of the kernels and the runtime in the race-checking build, the fuzz targets and, where nvcc is
# installed, the CUDA backend's suite. Both compilers of .cu files are tested: the CPU backend's
# normal build takes the toolkit's default, clang++-19 with its pass plugin; the instrumented builds
# compile everything with g++, the C++ compiler. At the end, also when a stage fails, it prints each
# stage's wall time and processor time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh
source scripts/stages.sh

jobs=$(nproc)
trap 'stage_summary $?' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs the suite of build directory $1 (further arguments go to ctest), then counts what it skipped
# by the reason the tests gave.
suite() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@")
  awk '/ Skipped$/ { getline reason; print reason }' "$dir/Testing/Temporary/LastTest.log" |
    sort | uniq -c | sed 's/^ *\([0-9]*\) /skipped (\1): /'
}

stage build
scripts/install-deps.sh
scripts/build.sh cpu -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

stage tests
suite build/cpu

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, which see memory faults and
# undefined behaviour anywhere in our code. A cudaMalloc that cannot be served must return null
# there too, as it does in the normal build; leaks inside the system's GUI libraries are not ours.
stage sanitizer
BUILD_DIR=build/cpu-sanitize scripts/build.sh cpu -DSANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" suite build/cpu-sanitize

# Every GPU thread a ThreadSanitizer fiber: races between GPU threads are all it can add, so it runs
# the tests labelled kernels (the runtime, the cooperative kernels, both passes and a kernel writer's
# project), and builds only what they need. The project's kernels are shown free of data races, and
# deliberately racy ones must be reported. A cudaMalloc that cannot be served returns null here too;
# reports from inside the system's libraries are not ours.
stage race-check
BUILD_DIR=build/cpu-racecheck BUILD_TARGET=kernels_tests \
  scripts/build.sh cpu -DRACECHECK=ON -DBUILD_BENCHMARKS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
TSAN_OPTIONS=allocator_may_return_null=1:suppressions="$PWD/tests/tsan.supp" suite build/cpu-racecheck -L kernels

# The fuzz targets side by side for a minute; a finding fails the run.
stage fuzz
scripts/fuzz.sh 60

stage CUDA
if has_nvcc; then
  # Machine code for nvcc's default architecture only, in a build of its own so that build/cuda
  # keeps the default: without a GPU nothing runs it, and the PTX check still covers every
  # architecture that a release build carries.
  BUILD_DIR=build/cuda-test scripts/build.sh cuda -DCMAKE_CUDA_ARCHITECTURES=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  suite build/cuda-test
else
  echo "nvcc not found: the CUDA backend was neither built nor tested."
fi
