// __fmaf_rn is one fused multiply-add, the intrinsic that the processor's FMA instruction or the C
// library's fmaf gives, whichever the target has: never a product and a sum rounded apart, nor a
// call of fmaf in the IR, which the vectoriser could not widen.

// CHECK-LABEL: define {{.*}}@_Z6fusedsfff(
// CHECK: call {{.*}}float @llvm.fma.f32(float %{{.*}}, float %{{.*}}, float %{{.*}})
// CHECK-NOT: fmul
// CHECK: ret float
__device__ float fuseds(float a, float b, float c) { return __fmaf_rn(a, b, c); }

__global__ void axpy(float a, const float* x, float* y) {
    y[threadIdx.x] = fuseds(a, x[threadIdx.x], y[threadIdx.x]);
}

void launch(float a, const float* x, float* y) { axpy<<<1, 256>>>(a, x, y); }
