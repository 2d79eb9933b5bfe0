// Half precision (IEEE binary16): __half and its pair __half2, with the conversions, arithmetic,
// comparisons and math functions of CUDA's half-precision intrinsics, host and device alike.
// Results are those of a GPU, bit for bit: each rounded once from the exact result, and every NaN
// result the canonical NaN 0x7fff (see cpu_runtime/narrow_floats.h).
#pragma once

#include "cpu_runtime/narrow_types.h"

CPU_RUNTIME_DEVICE_API_BEGIN

CPU_RUNTIME_NARROW_TYPES(__half, __half2, __half_raw, __half2_raw, Binary16)

typedef __half half;
typedef __half2 half2;
typedef __half __nv_half;
typedef __half2 __nv_half2;
typedef __half_raw __nv_half_raw;
typedef __half2_raw __nv_half2_raw;
typedef __half nv_half;
typedef __half2 nv_half2;

#define CPU_RUNTIME_NARROW_TYPE __half
#define CPU_RUNTIME_NARROW_PAIR __half2
#define CPU_RUNTIME_NARROW_NAME half
#define CPU_RUNTIME_PAIR_NAME half2
#define CPU_RUNTIME_NARROW_FORMAT Binary16
#include "cpu_runtime/narrow_functions.h"

#define CUDART_INF_FP16 __ushort_as_half((unsigned short)0x7C00U)
#define CUDART_NAN_FP16 __ushort_as_half((unsigned short)0x7FFFU)
#define CUDART_MIN_DENORM_FP16 __ushort_as_half((unsigned short)0x0001U)
#define CUDART_MAX_NORMAL_FP16 __ushort_as_half((unsigned short)0x7BFFU)
#define CUDART_NEG_ZERO_FP16 __ushort_as_half((unsigned short)0x8000U)
#define CUDART_ZERO_FP16 __ushort_as_half((unsigned short)0x0000U)
#define CUDART_ONE_FP16 __ushort_as_half((unsigned short)0x3C00U)

CPU_RUNTIME_DEVICE_API_END
