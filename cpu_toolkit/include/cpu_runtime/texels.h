// Private: what the device side of textures and surfaces asks of the runtime library, which
// addresses, filters and converts texels as a GPU's texture units do.
#pragma once

#include "../surface_types.h"
#include "../texture_types.h"
#include "channels.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace cpu_runtime {
namespace detail {

// A fetch's four results as a GPU's texture unit returns them, in 32-bit registers: floats when
// the texture reads as floats (float elements, or normalised-float reads), integers otherwise.
struct TexelWords {
    unsigned int word[4];
};

// Where a fetch samples: x (and y, z) as the kernel gives them, in as many dimensions as the
// function has, a layer, and a mipmap level when the function names one or the derivatives of the
// coordinates that decide it. A cubemap's x, y, z are a direction, which picks a face and a place on
// it; a gather takes one channel of each texel that linear filtering would weigh.
struct TexelQuery {
    float x = 0, y = 0, z = 0;
    int dimensions = 1;
    int layer = -1;  // -1: not a layered fetch
    bool levelGiven = false;
    float level = 0;
    bool gradientsGiven = false;
    float dPdx[3] = {0, 0, 0}, dPdy[3] = {0, 0, 0};
    bool cubemap = false;
    int gatherComponent = -1;  // -1: not a gather
};

TexelWords sampleTexture(cudaTextureObject_t texture, const TexelQuery& query);

// tex1Dfetch: element `x` of a linear resource, 0 outside it.
TexelWords fetchTexture(cudaTextureObject_t texture, int x);

// The bytes that a surface access of `bytes` at byte `x` of row `y`, slice `z` (or layer) reaches
// under `mode`: null to read zero and write nothing. A trap ends the launch with a fault.
void* surfaceBytes(cudaSurfaceObject_t surface, int x, int y, int z, std::size_t bytes,
                   cudaSurfaceBoundaryMode mode);

// The kernel's type from the registers: each channel of T from a word, floats by their bits,
// integers cut to their width.
template <typename T>
T texelAs(const TexelWords& texel) {
    using Element = typename Channels<T>::Element;
    static_assert(Channels<T>::count != 0, "textures hold char, short, int and float, and their 1-, 2- and 4-vectors");
    Element channels[Channels<T>::count];
    for (int c = 0; c < Channels<T>::count; ++c) {
        if constexpr (std::is_same_v<Element, float>)
            std::memcpy(&channels[c], &texel.word[c], sizeof(float));
        else
            channels[c] = static_cast<Element>(texel.word[c]);
    }
    T value;
    std::memcpy(&value, channels, sizeof value);
    return value;
}

}  // namespace detail
}  // namespace cpu_runtime
