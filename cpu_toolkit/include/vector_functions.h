// make_<type>: a vector of each built-in vector type from its elements, the aligned forms too.
#pragma once

#include "vector_types.h"

// Expands each row of the element lists in vector_types.h into constexpr functions that
// brace-initialise a vector in x, y, z, w order. The alignments a1 to a4 are taken because the
// list passes them, and go unused.
#define CPU_RUNTIME_MAKE_VECTORS(name, T, a1, a2, a3, a4)                               \
    inline constexpr name##1 make_##name##1(T x) { return name##1{x}; }                 \
    inline constexpr name##2 make_##name##2(T x, T y) { return name##2{x, y}; }         \
    inline constexpr name##3 make_##name##3(T x, T y, T z) { return name##3{x, y, z}; } \
    inline constexpr name##4 make_##name##4(T x, T y, T z, T w) { return name##4{x, y, z, w}; }

// The char row, for example, gives make_char2(signed char x, signed char y), which returns
// char2{x, y}.
CPU_RUNTIME_VECTOR_ELEMENTS(CPU_RUNTIME_MAKE_VECTORS)

#define CPU_RUNTIME_MAKE_ALIGNED_VECTORS(name, T)                                                          \
    inline constexpr name##4_16a make_##name##4_16a(T x, T y, T z, T w) { return name##4_16a{x, y, z, w}; } \
    inline constexpr name##4_32a make_##name##4_32a(T x, T y, T z, T w) { return name##4_32a{x, y, z, w}; }

CPU_RUNTIME_WIDE_ELEMENTS(CPU_RUNTIME_MAKE_ALIGNED_VECTORS)

#undef CPU_RUNTIME_MAKE_VECTORS
#undef CPU_RUNTIME_MAKE_ALIGNED_VECTORS
