# Sourced by the scripts: puts the CUDA toolkit on PATH where it is installed, and tells
# whether the CUDA build can be made (has_nvcc) and run (has_gpu).
if ! command -v nvcc >/dev/null 2>&1 && [ -x /usr/local/cuda/bin/nvcc ]; then
  export PATH="$PATH:/usr/local/cuda/bin"
fi
has_nvcc() { command -v nvcc >/dev/null 2>&1; }
has_gpu() { has_nvcc && nvidia-smi -L >/dev/null 2>&1; }
