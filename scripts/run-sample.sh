#!/usr/bin/env bash
# Installs what is missing, builds gradient and runs it on the sample photograph: on the GPU
# where one is usable, on the CPU stand-in otherwise; without windows where there is no display.
# The PNG files land in output/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/gpu-env.sh

scripts/install-deps.sh

backend=cpu
has_gpu && backend=cuda
scripts/build.sh "$backend" >/dev/null
echo "Built the $backend backend."

gui=()
# The windows need an X server (on a Wayland desktop, XWayland's DISPLAY).
if [ -z "${DISPLAY:-}" ]; then
  gui=(-nogui)
  echo "No display: running without windows."
else
  echo "Press a key in a window to end the run."
fi
mkdir -p output
cd output
"../build/$backend/gradient/gradient" -i ../samples/astronaut.png "${gui[@]}" "$@"
echo "Wrote $(pwd)/image_input.png and $(pwd)/image_result.png"
