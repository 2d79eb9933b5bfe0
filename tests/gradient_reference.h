// An independent reference for the GPU gradient pass, as plain loops; shared by the pass
// tests and the fuzz targets.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

struct Image {
    int w, h, nc;
    std::vector<float> planes;  // layered: x + w * y + w * h * c

    Image(int w_, int h_, int nc_) : w(w_), h(h_), nc(nc_), planes(std::size_t(w_) * h_ * nc_, 0.0f) {}
    float& at(int x, int y, int c) { return planes[std::size_t(x) + std::size_t(w) * y + std::size_t(w) * h * c]; }
    float at(int x, int y, int c) const {
        return planes[std::size_t(x) + std::size_t(w) * y + std::size_t(w) * h * c];
    }
};

// The magnitude written out as the definition reads: forward differences to the right and
// downwards where that neighbour exists, squares summed over the channels in channel order.
inline std::vector<float> referenceGradient(const Image& in) {
    std::vector<float> out(std::size_t(in.w) * in.h);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            float sum = 0.0f;
            for (int c = 0; c < in.nc; ++c) {
                const float dx = x + 1 < in.w ? in.at(x + 1, y, c) - in.at(x, y, c) : 0.0f;
                const float dy = y + 1 < in.h ? in.at(x, y + 1, c) - in.at(x, y, c) : 0.0f;
                sum = sum + (dx * dx + dy * dy);
            }
            out[std::size_t(x) + std::size_t(in.w) * y] = std::sqrt(sum);
        }
    return out;
}
