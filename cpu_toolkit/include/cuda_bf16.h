// Bfloat16: __nv_bfloat16 and its pair __nv_bfloat162, with the conversions, arithmetic,
// comparisons and math functions of CUDA's bfloat16 intrinsics, host and device alike. Results
// are those of a GPU, bit for bit: each rounded once from the exact result, and every NaN result
// the canonical NaN 0x7fff (see cpu_runtime/narrow_floats.h).
#pragma once

#include "cpu_runtime/narrow_types.h"

CPU_RUNTIME_NARROW_TYPES(__nv_bfloat16, __nv_bfloat162, __nv_bfloat16_raw, __nv_bfloat162_raw, BFloat16)

typedef __nv_bfloat16 nv_bfloat16;
typedef __nv_bfloat162 nv_bfloat162;

#define CPU_RUNTIME_NARROW_TYPE __nv_bfloat16
#define CPU_RUNTIME_NARROW_PAIR __nv_bfloat162
#define CPU_RUNTIME_NARROW_NAME bfloat16
#define CPU_RUNTIME_PAIR_NAME bfloat162
#define CPU_RUNTIME_NARROW_FORMAT BFloat16
#include "cpu_runtime/narrow_functions.h"
