// Bfloat16: __nv_bfloat16 and its pair __nv_bfloat162, with the conversions, arithmetic,
// comparisons and math functions of CUDA's bfloat16 intrinsics, host and device alike. Results
// are those of a GPU, bit for bit: each rounded once from the exact result, and every NaN result
// the canonical NaN 0x7fff (see cpu_runtime/narrow_floats.h).
#pragma once

#include "cpu_runtime/narrow_types.h"

CPU_RUNTIME_DEVICE_API_BEGIN

CPU_RUNTIME_NARROW_TYPES(__nv_bfloat16, __nv_bfloat162, __nv_bfloat16_raw, __nv_bfloat162_raw, BFloat16)

typedef __nv_bfloat16 nv_bfloat16;
typedef __nv_bfloat162 nv_bfloat162;

#define CPU_RUNTIME_NARROW_TYPE __nv_bfloat16
#define CPU_RUNTIME_NARROW_PAIR __nv_bfloat162
#define CPU_RUNTIME_NARROW_NAME bfloat16
#define CPU_RUNTIME_PAIR_NAME bfloat162
#define CPU_RUNTIME_NARROW_FORMAT BFloat16
#include "cpu_runtime/narrow_functions.h"

#define CUDART_INF_BF16 __ushort_as_bfloat16((unsigned short)0x7F80U)
#define CUDART_NAN_BF16 __ushort_as_bfloat16((unsigned short)0x7FFFU)
#define CUDART_MIN_DENORM_BF16 __ushort_as_bfloat16((unsigned short)0x0001U)
#define CUDART_MAX_NORMAL_BF16 __ushort_as_bfloat16((unsigned short)0x7F7FU)
#define CUDART_NEG_ZERO_BF16 __ushort_as_bfloat16((unsigned short)0x8000U)
#define CUDART_ZERO_BF16 __ushort_as_bfloat16((unsigned short)0x0000U)
#define CUDART_ONE_BF16 __ushort_as_bfloat16((unsigned short)0x3F80U)

CPU_RUNTIME_DEVICE_API_END
