// cudaCreateChannelDesc<T>(): the channel format of a type that textures and surfaces hold, and
// of half-precision elements, which have no type of their own here.
#pragma once

// The guard name of the real header, which helper headers test.
#define __CHANNEL_DESCRIPTOR_H__

#include "cuda_runtime_api.h"
#include "cpu_runtime/channels.h"

#include <limits>
#include <type_traits>

// A type of no channels gets cudaChannelFormatKindNone, as NVIDIA's general template gives.
template <class T>
inline cudaChannelFormatDesc cudaCreateChannelDesc() {
    using Channels = cpu_runtime::detail::Channels<T>;
    using Element = typename Channels::Element;
    if constexpr (Channels::count == 0) {
        return cudaCreateChannelDesc(0, 0, 0, 0, cudaChannelFormatKindNone);
    } else {
        const int bits = int(sizeof(Element)) * 8;
        const cudaChannelFormatKind kind = std::is_floating_point_v<Element>   ? cudaChannelFormatKindFloat
                                           : std::numeric_limits<Element>::is_signed ? cudaChannelFormatKindSigned
                                                                                 : cudaChannelFormatKindUnsigned;
        const int count = Channels::count;
        return cudaCreateChannelDesc(bits, count > 1 ? bits : 0, count > 2 ? bits : 0, count > 3 ? bits : 0, kind);
    }
}

inline cudaChannelFormatDesc cudaCreateChannelDescHalf() {
    return cudaCreateChannelDesc(16, 0, 0, 0, cudaChannelFormatKindFloat);
}
inline cudaChannelFormatDesc cudaCreateChannelDescHalf1() { return cudaCreateChannelDescHalf(); }
inline cudaChannelFormatDesc cudaCreateChannelDescHalf2() {
    return cudaCreateChannelDesc(16, 16, 0, 0, cudaChannelFormatKindFloat);
}
inline cudaChannelFormatDesc cudaCreateChannelDescHalf4() {
    return cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat);
}
// A format of video frames that the stand-in's arrays do not hold: an array of it is refused.
inline cudaChannelFormatDesc cudaCreateChannelDescNV12() {
    return cudaCreateChannelDesc(8, 8, 8, 0, cudaChannelFormatKindNV12);
}
