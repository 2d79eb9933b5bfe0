// Constructors of the structures that 3-D copies take.
#pragma once

#include "driver_types.h"

#include <cstddef>

inline cudaPitchedPtr make_cudaPitchedPtr(void* d, std::size_t p, std::size_t xsz, std::size_t ysz) {
    return cudaPitchedPtr{d, p, xsz, ysz};
}

inline cudaPos make_cudaPos(std::size_t x, std::size_t y, std::size_t z) { return cudaPos{x, y, z}; }

inline cudaExtent make_cudaExtent(std::size_t w, std::size_t h, std::size_t d) { return cudaExtent{w, h, d}; }
