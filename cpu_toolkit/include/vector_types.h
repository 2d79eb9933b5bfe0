// The built-in vector types, with the sizes and alignments of CUDA's: a float4 or a double2 is
// aligned to 16 bytes, a char2 to 2, a float3 only to its element. In C too, by their names alone.
#pragma once

// A struct type of that name, with the given alignment and fields, also known by its name alone (in C).
#define CPU_RUNTIME_VECTOR(name, alignment, ...)              \
    typedef struct __attribute__((aligned(alignment))) name { \
        __VA_ARGS__;                                          \
    } name;

// name1..name4 of element type T, aligned to a1..a4 bytes.
#define CPU_RUNTIME_VECTOR_TYPES(name, T, a1, a2, a3, a4) \
    CPU_RUNTIME_VECTOR(name##1, a1, T x)                  \
    CPU_RUNTIME_VECTOR(name##2, a2, T x, y)               \
    CPU_RUNTIME_VECTOR(name##3, a3, T x, y, z)            \
    CPU_RUNTIME_VECTOR(name##4, a4, T x, y, z, w)

// Every element type: the vectors' name, the element, and the alignments of the 1- to 4-element
// forms. long is 64 bits on x86-64 Linux, so its vectors align as those of long long.
#define CPU_RUNTIME_VECTOR_ELEMENTS(vectors)             \
    vectors(char, signed char, 1, 2, 1, 4)               \
    vectors(uchar, unsigned char, 1, 2, 1, 4)            \
    vectors(short, short, 2, 4, 2, 8)                    \
    vectors(ushort, unsigned short, 2, 4, 2, 8)          \
    vectors(int, int, 4, 8, 4, 16)                       \
    vectors(uint, unsigned int, 4, 8, 4, 16)             \
    vectors(long, long, 8, 16, 8, 16)                    \
    vectors(ulong, unsigned long, 8, 16, 8, 16)          \
    vectors(longlong, long long, 8, 16, 8, 16)           \
    vectors(ulonglong, unsigned long long, 8, 16, 8, 16) \
    vectors(float, float, 4, 8, 4, 16)                   \
    vectors(double, double, 8, 16, 8, 16)

CPU_RUNTIME_VECTOR_ELEMENTS(CPU_RUNTIME_VECTOR_TYPES)

#undef CPU_RUNTIME_VECTOR_TYPES

// The 64-bit elements, whose four-element forms CUDA 13 also gives an explicit alignment of 16 or
// 32 bytes (name4_16a, name4_32a).
#define CPU_RUNTIME_WIDE_ELEMENTS(vectors)                                                           \
    vectors(long, long) vectors(ulong, unsigned long) vectors(longlong, long long)                  \
        vectors(ulonglong, unsigned long long) vectors(double, double)
#define CPU_RUNTIME_ALIGNED_VECTOR4(name, T)          \
    CPU_RUNTIME_VECTOR(name##4_16a, 16, T x, y, z, w) \
    CPU_RUNTIME_VECTOR(name##4_32a, 32, T x, y, z, w)
CPU_RUNTIME_WIDE_ELEMENTS(CPU_RUNTIME_ALIGNED_VECTOR4)
#undef CPU_RUNTIME_ALIGNED_VECTOR4
#undef CPU_RUNTIME_VECTOR

typedef struct dim3 {
    unsigned int x, y, z;
#ifdef __cplusplus
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
#endif
} dim3;
