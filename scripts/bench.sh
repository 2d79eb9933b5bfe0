#!/usr/bin/env bash
# Builds one backend (cpu by default, or cuda) and runs the benchmarks, each with one thread and
# with all cores, then prints the table of ratios. JSON results stay in build/<backend>/bench-results.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh

backend=${1:-cpu}
shift || true
scripts/install-deps.sh
scripts/build.sh "$backend" -DBUILD_BENCHMARKS=ON >/dev/null
results="build/$backend/bench-results"
rm -rf "$results"  # a table of this run only, not of other thread counts before
mkdir -p "$results/fibers" "$results/scalar"

# run <benchmark program> <threads> <JSON file> [arguments...]; each benchmark is timed
# $BENCH_REPETITIONS times (3 by default), and the table takes the median, which one busy moment
# of the machine does not move.
run() {
  local bench=$1 threads=$2 out=$3
  shift 3
  CPU_RUNTIME_THREADS=$threads "build/$backend/bench/${bench}_bench" \
    --benchmark_repetitions="${BENCH_REPETITIONS:-3}" --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
}

# nproc counts the processors this process may run on, as the stand-in and the benchmarks do.
for threads in $(printf '%s\n' 1 "$(nproc)" | uniq); do
  for bench in passes device_functions warp matrix_multiply; do
    run "$bench" "$threads" "$results/$bench-$threads.json" "$@"
  done
  if [ "$backend" = cpu ]; then
    # The kernels with barriers and warp operations again, with every block on fibers as the
    # stand-in ran them before it split kernels at their barriers. Of the passes, the tiled
    # convolution and the global one, for their ratio in one process; a filter given to this
    # script takes the place of that one.
    for bench in passes warp matrix_multiply; do
      only=()
      [ "$bench" = passes ] && only=(--benchmark_filter='^Convolution(Tiled)?Pass/')
      CPU_RUNTIME_FIBERS=1 run "$bench" "$threads" "$results/fibers/$bench-$threads.json" "${only[@]}" "$@"
    done
    # The passes and the matrix multiplies again with every loop over GPU threads in its scalar
    # form, one thread at a time, for the vectors' gain in the same run.
    for bench in passes matrix_multiply; do
      only=()
      [ "$bench" = passes ] && only=(--benchmark_filter='Pass/')
      CPU_RUNTIME_SCALAR=1 run "$bench" "$threads" "$results/scalar/$bench-$threads.json" "${only[@]}" "$@"
    done
  fi
done
# The tiled matrix multiply of a course's exercise, 4096 x 4096, beside the processor's peak: once,
# with all cores, for with one it would take minutes.
run matrix_multiply "$(nproc)" "$results/matrix_multiply_large-$(nproc).json" --exercise --benchmark_repetitions=1 "$@"
# cuRAND's host API beside the plain loop of each generator's state, once, with all cores (its fill
# takes the processor's threads as they are): only the stand-in's device API runs on the host.
[ "$backend" = cpu ] && run curand "$(nproc)" "$results/curand.json" "$@"
"build/$backend/bench/launch_bench" --benchmark_out="$results/launch.json" --benchmark_out_format=json "$@" >&2
python3 scripts/bench_table.py "$results"
