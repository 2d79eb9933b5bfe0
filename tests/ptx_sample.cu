// Compiled by ptx_test with chosen nvcc flags: a plain subtraction, product, sum, quotient and
// square root, as a kernel author writes them.
__global__ void sample(float* out, const float* a, const float* b) {
    const int i = int(threadIdx.x);
    const float d = a[i] - b[i];
    out[i] = sqrtf(d * d + a[i] * b[i]) / b[i];
}
