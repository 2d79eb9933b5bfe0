#!/usr/bin/env bash
# Installs what is missing, builds gradient and runs it on the sample photograph: on the GPU
# where one is usable, on the CPU stand-in otherwise; without windows where no display answers.
# Builds into $BUILD_DIR when it is set (keeping the backend it was configured with), else into
# build/<backend>, and runs the program it built. The PNG files land in output/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh

scripts/install-deps.sh

dir=${BUILD_DIR:-}
if [ -n "$dir" ] && [ -f "$dir/CMakeCache.txt" ]; then
  backend=$(sed -n 's/^GPU_BACKEND:[A-Z]*=//p' "$dir/CMakeCache.txt")
else
  backend=cpu
  has_gpu && backend=cuda
fi
dir=${dir:-build/$backend}
BUILD_DIR=$dir scripts/build.sh "$backend" >/dev/null
program="$(cd "$dir" && pwd)/gradient/gradient"
echo "Built the $backend backend in $dir."

gui=()
# The windows need an X server that answers (on a Wayland desktop, XWayland's DISPLAY).
if [ -z "${DISPLAY:-}" ] || ! timeout 10 xdpyinfo >/dev/null 2>&1; then
  gui=(-nogui)
  echo "No display answers: running without windows."
else
  echo "Press a key in a window to end the run."
fi
mkdir -p output
cd output
"$program" -i ../samples/astronaut.png "${gui[@]}" "$@"
echo "Wrote $(pwd)/image_input.png and $(pwd)/image_result.png"
