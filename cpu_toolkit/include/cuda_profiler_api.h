// Marks the range of a program that a profiler records; without a profiler, both calls succeed.
#pragma once

#define __CUDA_PROFILER_API_H__

#include "driver_types.h"

cudaError_t cudaProfilerStart();
cudaError_t cudaProfilerStop();
