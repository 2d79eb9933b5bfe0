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
mkdir -p "$results"
# nproc counts the processors this process may run on, as the stand-in and the benchmarks do.
for threads in $(printf '%s\n' 1 "$(nproc)" | uniq); do
  for bench in passes device_functions; do
    CPU_RUNTIME_THREADS=$threads "build/$backend/bench/${bench}_bench" \
      --benchmark_out="$results/$bench-$threads.json" --benchmark_out_format=json "$@" >&2
  done
done
"build/$backend/bench/launch_bench" --benchmark_out="$results/launch.json" --benchmark_out_format=json "$@" >&2
python3 scripts/bench_table.py "$results"
