/*
 * Copies float images between interleaved pixels and separate planes, reversing the channel order
 * on the way. The four entry points all end in one template, whose flag only picks the direction,
 * so each conversion undoes the other.
 */
#include "layered_image.h"

#include <algorithm>
#include <cstddef>

namespace {

// Both directions walk the interleaved side in storage order (row, column, then channel);
// with one channel the layouts coincide and the walk is a block copy.
template <bool toLayered>
void convertLayout(float* aOut, const float* aIn, int w, int h, int nc) {
    // Widened before multiplying, so that a large image does not overflow int.
    const std::size_t planeSize = std::size_t(w) * std::size_t(h);
    if (nc == 1) {
        std::copy_n(aIn, planeSize, aOut);
        return;
    }
    for (std::size_t y = 0; y < std::size_t(h); ++y)
        for (std::size_t x = 0; x < std::size_t(w); ++x)
            for (std::size_t c = 0; c < std::size_t(nc); ++c) {
                // With w = 4, h = 2, nc = 3, pixel (1, 1) and c = 0 pair layered 5 with
                // interleaved 2 + 3 * 5 = 17.
                const std::size_t layered = x + w * y + planeSize * c;
                const std::size_t interleaved = (nc - 1 - c) + nc * (x + w * y);
                if (toLayered)
                    aOut[layered] = aIn[interleaved];
                else
                    aOut[interleaved] = aIn[layered];
            }
}

}  // namespace

void convert_interleaved_to_layered(float* aOut, const float* aIn, int w, int h, int nc) {
    convertLayout<true>(aOut, aIn, w, h, nc);
}

void convert_layered_to_interleaved(float* aOut, const float* aIn, int w, int h, int nc) {
    convertLayout<false>(aOut, aIn, w, h, nc);
}

void convert_mat_to_layered(float* aOut, const cv::Mat& mIn) {
    convert_interleaved_to_layered(aOut, mIn.ptr<float>(), mIn.cols, mIn.rows, mIn.channels());
}

// The matrix must already be allocated as continuous floats: its own size and channel count set
// the loop bounds.
void convert_layered_to_mat(cv::Mat& mOut, const float* aIn) {
    convert_layered_to_interleaved(mOut.ptr<float>(), aIn, mOut.cols, mOut.rows, mOut.channels());
}
