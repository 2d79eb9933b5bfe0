// Private: what clang's CUDA front end, in nvcc's checking pass, needs of the toolkit's headers.
//
// The headers declare their device API as ordinary C++, which the compile runs on both sides. For
// the checking pass, every function they declare, and the C library's (math, printf, memcpy,
// malloc), may be called on both sides, as nvcc's headers declare them; the C++ library stays the
// host's, so that a kernel that uses std::vector is refused as nvcc refuses it. cuda_runtime.h
// ends the region.
#pragma once

#include "qualifiers.h"

#if defined(__clang__) && defined(__CUDA__)
#pragma clang force_cuda_host_device begin
// The C library's own headers, without the C++ library's wrappers.
#define _GLIBCXX_INCLUDE_NEXT_C_HEADERS
#include <math.h>
#include <stdlib.h>
#undef _GLIBCXX_INCLUDE_NEXT_C_HEADERS
// assert's function, declared also where NDEBUG hides it, for a later include without NDEBUG.
#ifdef NDEBUG
#undef NDEBUG
#include <assert.h>
#define NDEBUG 1
#include <assert.h>
#else
#include <assert.h>
#endif
#include <stdio.h>
#include <string.h>
#include <time.h>
#pragma clang force_cuda_host_device end
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#endif
CPU_RUNTIME_DEVICE_API_BEGIN
