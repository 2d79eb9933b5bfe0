// Private: the function and variable qualifiers of CUDA C++, for code that runs on the processor.
#pragma once

#define __global__
#define __device__
#define __host__
#define __constant__
// thread_local at block scope is also static: one array per worker, so blocks that run at the same
// time on different workers each have their own, and all fibers of a block share it.
#define __shared__ thread_local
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
#define __managed__
