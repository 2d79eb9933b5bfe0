// Private: the types that textures and surfaces hold, as channels: the element type and how many.
// Scalars are one channel; the 1-, 2- and 4-element vectors of char, short, int and float are
// their elements. Anything else has no channels.
#pragma once

#include "../vector_types.h"

namespace cpu_runtime {
namespace detail {

template <typename T>
struct Channels {
    using Element = void;
    static constexpr int count = 0;
};

#define CPU_RUNTIME_SCALAR_CHANNELS(T)   \
    template <>                          \
    struct Channels<T> {                 \
        using Element = T;               \
        static constexpr int count = 1;  \
    };
#define CPU_RUNTIME_VECTOR_CHANNELS(name, T) \
    template <>                              \
    struct Channels<name##1> {               \
        using Element = T;                   \
        static constexpr int count = 1;      \
    };                                       \
    template <>                              \
    struct Channels<name##2> {               \
        using Element = T;                   \
        static constexpr int count = 2;      \
    };                                       \
    template <>                              \
    struct Channels<name##4> {               \
        using Element = T;                   \
        static constexpr int count = 4;      \
    };

CPU_RUNTIME_SCALAR_CHANNELS(char)
CPU_RUNTIME_SCALAR_CHANNELS(signed char)
CPU_RUNTIME_SCALAR_CHANNELS(unsigned char)
CPU_RUNTIME_SCALAR_CHANNELS(short)
CPU_RUNTIME_SCALAR_CHANNELS(unsigned short)
CPU_RUNTIME_SCALAR_CHANNELS(int)
CPU_RUNTIME_SCALAR_CHANNELS(unsigned int)
CPU_RUNTIME_SCALAR_CHANNELS(float)
CPU_RUNTIME_VECTOR_CHANNELS(char, signed char)
CPU_RUNTIME_VECTOR_CHANNELS(uchar, unsigned char)
CPU_RUNTIME_VECTOR_CHANNELS(short, short)
CPU_RUNTIME_VECTOR_CHANNELS(ushort, unsigned short)
CPU_RUNTIME_VECTOR_CHANNELS(int, int)
CPU_RUNTIME_VECTOR_CHANNELS(uint, unsigned int)
CPU_RUNTIME_VECTOR_CHANNELS(float, float)

#undef CPU_RUNTIME_SCALAR_CHANNELS
#undef CPU_RUNTIME_VECTOR_CHANNELS

}  // namespace detail
}  // namespace cpu_runtime
