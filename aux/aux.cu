#include "aux.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

// ---- Command-line options

int findOption(const std::string& name, int argc, char** argv, bool needsValue) {
    for (int i = argc - 1; i >= 1; --i) {
        const bool matches = argv[i][0] == '-' && name == argv[i] + 1;
        if (matches && !(needsValue && i == argc - 1))
            return i;
    }
    return 0;
}

template <>
bool getParam<std::string>(std::string param, std::string& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, true);
    if (at == 0)
        return false;
    const std::string value = argv[at + 1];
    if (value.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
        return false;  // an empty or blank value is no value
    var = value;
    return true;
}

template <>
bool getParam<bool>(std::string param, bool& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, false);
    if (at == 0)
        return false;
    if (at == argc - 1 || argv[at + 1][0] == '-') {
        var = true;
        return true;
    }
    std::istringstream value(argv[at + 1]);
    value >> var;
    return !value.fail();
}

// ---- Layout conversions

namespace {

// Both directions walk the interleaved side in storage order (row, column, then channel);
// with one channel the layouts coincide and the walk is a block copy.
template <bool toLayered>
void convertLayout(float* aOut, const float* aIn, int w, int h, int nc) {
    const std::size_t planeSize = std::size_t(w) * std::size_t(h);
    if (nc == 1) {
        std::copy_n(aIn, planeSize, aOut);
        return;
    }
    for (std::size_t y = 0; y < std::size_t(h); ++y)
        for (std::size_t x = 0; x < std::size_t(w); ++x)
            for (std::size_t c = 0; c < std::size_t(nc); ++c) {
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

void convert_layered_to_mat(cv::Mat& mOut, const float* aIn) {
    convert_layered_to_interleaved(mOut.ptr<float>(), aIn, mOut.cols, mOut.rows, mOut.channels());
}

// ---- GPU errors

std::string prev_file = "";
int prev_line = 0;

void cuda_check(std::string file, int line) {
    const cudaError_t error = cudaGetLastError();
    if (error == cudaSuccess) {
        prev_file = file;
        prev_line = line;
        return;
    }
    std::cout << std::endl;
    std::cout << file << ", line " << line << ": " << cudaGetErrorString(error) << " (" << int(error) << ")"
              << std::endl;
    if (prev_line > 0)
        std::cout << "Previous CUDA call:" << std::endl << prev_file << ", line " << prev_line << std::endl;
    std::exit(1);
}

// ---- Gaussian noise

float noise(float sigma) {
    float u1 = float(std::rand()) / 2147483648.0f;
    const float u2 = float(std::rand()) / 2147483648.0f;
    if (u1 < 1e-6f)
        u1 = 1e-6f;  // keeps the logarithm finite
    const float r = sqrtf(logf(u1) * -2.0f);
    const float a = r * sigma;
    const float theta = float(double(u2) * 6.283185307179586);
    return cosf(theta) * a;
}

void addNoise(cv::Mat& m, float sigma) {
    const std::size_t n = std::size_t(m.cols) * std::size_t(m.rows) * std::size_t(m.channels());
    float* data = m.ptr<float>();
    for (std::size_t i = 0; i < n; ++i)
        data[i] = data[i] + noise(sigma);
}
