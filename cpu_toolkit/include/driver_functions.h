// Constructors of the structures that 3-D copies take, for C and C++ alike.
#pragma once

#include "driver_types.h"

#include <stddef.h>

// Static, as C's inline functions need a definition elsewhere otherwise.
static inline struct cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz) {
    struct cudaPitchedPtr pitched = {d, p, xsz, ysz};
    return pitched;
}

static inline struct cudaPos make_cudaPos(size_t x, size_t y, size_t z) {
    struct cudaPos position = {x, y, z};
    return position;
}

static inline struct cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) {
    struct cudaExtent extent = {w, h, d};
    return extent;
}
