#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, CPU backend, sanitizers) into build/fuzz and runs them all
# at once for the given number of seconds (default 60), so that they share the cores there are and
# the run takes that long on any machine. Fails when any target finds something; the inputs that
# did are kept in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(get_param_fuzz gaussian_mask_fuzz conversions_fuzz gradient_pass_fuzz convolution_pass_fuzz)
dir=build/fuzz

scripts/install-deps.sh
# The targets alone: the tests and benchmarks have builds of their own.
BUILD_DIR=$dir scripts/build.sh cpu -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

rm -rf "$dir/findings" "$dir/logs"
mkdir -p "$dir/findings" "$dir/logs"

# One target: new inputs go to its working corpus, started from the committed seeds.
run_target() {
  local target=$1
  mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
  # The passes' images are tiny: one runtime thread each leaves the cores to the targets.
  CPU_RUNTIME_THREADS=1 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$target/" "$dir/corpus/$target" "fuzz/corpus/$target" \
    >"$dir/logs/$target.log" 2>&1 && status=0 || status=$?
  echo "$status" >"$dir/logs/$target.status"
}

for target in "${targets[@]}"; do
  run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  [ "$(cat "$dir/logs/$target.status")" = 0 ] || failed+=("$target")
done

for target in "${targets[@]}"; do
  echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$target.log" | grep -o '[0-9]*$' || echo '?') runs"
done
if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "FINDING in $target (log $dir/logs/$target.log, inputs in $dir/findings/$target/):"
    tail -n 30 "$dir/logs/$target.log"
  done
  exit 1
fi
echo "No findings in ${seconds} s per target."
