// Private: the function and variable qualifiers of CUDA C++, for code that runs on the processor.
#pragma once

#define __global__
#define __device__
#define __host__
#define __constant__
// thread_local at block scope is also static: one array per worker, so blocks that run at the same
// time on different workers each have their own, and all fibers of a block share it.
#define __shared__ thread_local
