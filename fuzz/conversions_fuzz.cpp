// The four layout conversions over arbitrary small sizes and float bits: each value lands
// where the layered layout puts it, nothing is written past the buffers, and the round trip
// gives the same bits back.
#include "aux.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t guard = 16;
constexpr std::uint32_t guardBits = 0x7fc0dead;

// A buffer of n floats followed by guard values that must survive.
struct Guarded {
    std::vector<std::uint32_t> bits;
    std::size_t n;
    explicit Guarded(std::size_t n_) : bits(n_ + guard, guardBits), n(n_) {}
    float* data() { return reinterpret_cast<float*>(bits.data()); }
    void checkGuard(const char* what) const {
        for (std::size_t i = n; i < bits.size(); ++i)
            FUZZ_REQUIRE(bits[i] == guardBits, "%s written past its end at %zu", what, i);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int w = input.ConsumeIntegralInRange(0, 40);
    const int h = input.ConsumeIntegralInRange(0, 40);
    const int nc = input.ConsumeIntegralInRange(1, 6);
    const std::size_t n = std::size_t(w) * h * nc;

    Guarded interleaved(n);
    const std::vector<std::uint8_t> contents = input.ConsumeRemainingBytes<std::uint8_t>();
    copyContents(interleaved.bits.data(), contents, n * sizeof(float));

    Guarded layered(n);
    convert_interleaved_to_layered(layered.data(), interleaved.data(), w, h, nc);
    layered.checkGuard("layered image");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < nc; ++c) {
                const std::size_t plane = std::size_t(x) + std::size_t(w) * y + std::size_t(w) * h * c;
                const std::size_t pixel = std::size_t(nc - 1 - c) + std::size_t(nc) * (std::size_t(x) + std::size_t(w) * y);
                FUZZ_REQUIRE(layered.bits[plane] == interleaved.bits[pixel], "channel %d of (%d, %d) of %d x %d x %d",
                             c, x, y, w, h, nc);
            }

    Guarded back(n);
    convert_layered_to_interleaved(back.data(), layered.data(), w, h, nc);
    back.checkGuard("interleaved image");
    FUZZ_REQUIRE(back.bits == interleaved.bits, "round trip of %d x %d x %d", w, h, nc);

    // The matrix forms take their sizes from the matrix and keep it as it is; OpenCV gives
    // an empty matrix no data to compare.
    if (n == 0)
        return 0;
    const cv::Mat source(h, w, CV_32FC(nc), interleaved.data());
    Guarded fromMat(n);
    convert_mat_to_layered(fromMat.data(), source);
    fromMat.checkGuard("layered image from a matrix");
    FUZZ_REQUIRE(fromMat.bits == layered.bits, "matrix to layered of %d x %d x %d", w, h, nc);

    Guarded matData(n);
    cv::Mat target(h, w, CV_32FC(nc), matData.data());
    convert_layered_to_mat(target, layered.data());
    matData.checkGuard("matrix");
    FUZZ_REQUIRE(target.data == reinterpret_cast<uchar*>(matData.data()) && target.rows == h && target.cols == w &&
                     target.type() == CV_32FC(nc),
                 "the matrix was reshaped");
    FUZZ_REQUIRE(matData.bits == interleaved.bits, "layered to matrix of %d x %d x %d", w, h, nc);
    return 0;
}
