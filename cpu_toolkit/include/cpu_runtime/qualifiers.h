// Private: the function and variable qualifiers of CUDA C++, for code that runs on the processor.
#pragma once

#if defined(__clang__) && defined(__CUDA__)
// The checking pass: clang's CUDA front end sees the qualifiers as nvcc does, and refuses what
// nvcc refuses.
#define __global__ __attribute__((global))
#define __device__ __attribute__((device))
#define __host__ __attribute__((host))
// A section of its own, whose size the checking pass holds against a GPU's limit.
#define __constant__ __attribute__((constant)) __attribute__((section(".nv.constant")))
#define __shared__ __attribute__((shared))
#define __managed__ __attribute__((managed)) __attribute__((device))
#define CPU_RUNTIME_PER_WORKER inline __attribute__((device))
#define CPU_RUNTIME_DEVICE_API_BEGIN _Pragma("clang force_cuda_host_device begin")
#define CPU_RUNTIME_DEVICE_API_END _Pragma("clang force_cuda_host_device end")
#else
#define __global__
#define __device__
#define __host__
#define __constant__
// thread_local at block scope is also static: one array per worker, so blocks that run at the same
// time on different workers each have their own, and all fibers of a block share it.
#define __shared__ thread_local
#define __managed__
// A variable of the GPU thread, block or launch that a worker runs: the built-in variables, the
// runtime's state of the running block.
#define CPU_RUNTIME_PER_WORKER inline thread_local
// What a header declares between these runs on both sides (its device API): nvcc's checking pass
// sees it so; the compile, which runs it on the processor either way, sees nothing.
#define CPU_RUNTIME_DEVICE_API_BEGIN
#define CPU_RUNTIME_DEVICE_API_END
#endif
// Hints for nvcc's code generation, which g++ makes its own: always inlined, aligned; the bounds of
// a block and the counts of registers are a GPU's register budget. `__noinline__` is no macro here,
// as it would break the system headers' own attribute of that name: nvcc makes it an attribute
// where the source says it.
#define __forceinline__ __inline__ __attribute__((always_inline))
#define __align__(n) __attribute__((aligned(n)))
#define __launch_bounds__(...)
#define __maxnreg__(registers)
#define __local_maxnreg__(registers)
// The toolkit's nvcc takes a kernel's clusters from the source and removes the attribute; this
// stands where it cannot (in a macro's definition).
#define __cluster_dims__(...)
#define __grid_constant__
