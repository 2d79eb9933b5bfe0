// The GPU passes side by side with the limit of their arithmetic on the CPU (plain loops in the
// same order, vectorised across pixels, giving the passes' very bits) and with OpenCV. Every
// contender in one run uses the same number of threads as the CPU stand-in.
#include "aux.h"
#include "convolution_pass.h"
#include "gaussian_mask.h"
#include "gradient_pass.h"
#include "usable_gpu.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

// The stand-in's own rule for its threads: CPU_RUNTIME_THREADS, or one per processor this
// process may run on, so that under taskset the contenders still match the passes.
int threadCount() {
    const char* text = std::getenv("CPU_RUNTIME_THREADS");
    const long requested = text ? std::strtol(text, nullptr, 10) : 0;
    if (requested > 0)
        return int(std::min(requested, 1024L));
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

struct Image {
    Image(int width, int height) : w(width), h(height), interleaved(height, width, CV_32FC3) {
        cv::randu(interleaved, 0.0f, 1.0f);
        layered.resize(std::size_t(w) * h * nc);
        convert_mat_to_layered(layered.data(), interleaved);
    }
    int w, h, nc = 3;
    cv::Mat interleaved;
    std::vector<float> layered;
};

const Image& image(int w) {
    static const Image small(640, 480), large(1920, 1080);
    return w == 640 ? small : large;
}

struct Mask {
    explicit Mask(float sigma) {
        std::unique_ptr<float[]> display;
        if (!buildGaussianMask(sigma, rad, weights, display))
            std::abort();
        side = 2 * rad + 1;
        asMat = cv::Mat(side, side, CV_32F, weights.get());
    }
    int rad = 0, side = 0;
    std::unique_ptr<float[]> weights;
    cv::Mat asMat;
};

// ---- Limits: the kernels' arithmetic in the kernels' order, as plain vectorised loops, compiled
// for each target that the toolkit compiles kernels for, and run for the processor's best.
#define FOR_EACH_TARGET __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))

// Per output of row y of a plane: s = 0, then s = fma(sample, weight, s) for dy from -rad to rad,
// dx within, the sample clamped to the image. The whole row at a time, so each tap is one vector
// loop.
FOR_EACH_TARGET void convolveRow(const float* plane, const float* k, float* s, int rad, int w, int h, int y) {
    const int side = 2 * rad + 1;
    std::fill(s, s + w, 0.0f);
    for (int dy = -rad; dy <= rad; ++dy) {
        const float* row = plane + std::size_t(w) * std::clamp(y + dy, 0, h - 1);
        for (int dx = -rad; dx <= rad; ++dx) {
            const float g = k[(dy + rad) * side + (dx + rad)];
            const int first = std::min(w, std::max(0, -dx));  // x + dx >= 0 from here
            const int last = std::max(first, w - std::max(0, dx));  // x + dx < w before here
            for (int x = 0; x < first; ++x)
                s[x] = std::fma(row[0], g, s[x]);
#pragma omp simd
            for (int x = first; x < last; ++x)
                s[x] = std::fma(row[x + dx], g, s[x]);
            for (int x = last; x < w; ++x)
                s[x] = std::fma(row[w - 1], g, s[x]);
        }
    }
}

void convolveLimit(const float* in, const float* k, float* out, int rad, int w, int h, int nc) {
#pragma omp parallel for collapse(2) schedule(static)
    for (int c = 0; c < nc; ++c)
        for (int y = 0; y < h; ++y)
            convolveRow(in + std::size_t(w) * h * c, k, out + std::size_t(w) * h * c + std::size_t(w) * y, rad, w,
                        h, y);
}

// Per pixel of row y: the squared forward differences of each channel added to a running sum,
// then its square root; the differences are stored as the kernel stores them.
FOR_EACH_TARGET void gradientRow(const float* in, float* diffX, float* diffY, float* out, int w, int h, int nc,
                                 int y) {
    float* sum = out + std::size_t(w) * y;
    std::fill(sum, sum + w, 0.0f);
    for (int c = 0; c < nc; ++c) {
        const std::size_t row = std::size_t(w) * h * c + std::size_t(w) * y;
        const float* p = in + row;
        const float* below = y + 1 < h ? p + w : p;  // no lower neighbour: dy = 0
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            const float dx = x + 1 < w ? p[x + 1] - p[x] : 0.0f;
            const float dy = below[x] - p[x];
            diffX[row + x] = dx;
            diffY[row + x] = dy;
            sum[x] = sum[x] + (dx * dx + dy * dy);
        }
    }
#pragma omp simd
    for (int x = 0; x < w; ++x)
        sum[x] = std::sqrt(sum[x]);
}

void gradientLimit(const float* in, float* diffX, float* diffY, float* out, int w, int h, int nc) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        gradientRow(in, diffX, diffY, out, w, h, nc, y);
}

// ---- OpenCV's ways to the same results.

void gradientOpenCv(const Image& img, cv::Mat& magnitude) {
    const int w = img.w, h = img.h;
    cv::Mat sum = cv::Mat::zeros(h, w, CV_32F);
    cv::Mat dx(h, w, CV_32F), dy(h, w, CV_32F);
    for (int c = 0; c < img.nc; ++c) {
        const cv::Mat plane(h, w, CV_32F, const_cast<float*>(img.layered.data()) + std::size_t(w) * h * c);
        dx.col(w - 1).setTo(0);
        dy.row(h - 1).setTo(0);
        cv::subtract(plane.colRange(1, w), plane.colRange(0, w - 1), dx.colRange(0, w - 1));
        cv::subtract(plane.rowRange(1, h), plane.rowRange(0, h - 1), dy.rowRange(0, h - 1));
        cv::accumulateSquare(dx, sum);
        cv::accumulateSquare(dy, sum);
    }
    cv::sqrt(sum, magnitude);
}

// ---- A pass's device traffic alone: its allocations, the image's upload, the result's
// download and the releases (the mask's few hundred bytes aside).

void deviceTraffic(const std::vector<std::size_t>& bufferBytes, const float* host, std::size_t uploadBytes,
                   float* result, std::size_t downloadBytes) {
    std::vector<float*> buffers(bufferBytes.size(), nullptr);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        cudaMalloc(&buffers[i], bufferBytes[i]);
    cudaMemcpy(buffers.front(), host, uploadBytes, cudaMemcpyHostToDevice);
    cudaMemcpy(result, buffers.back(), downloadBytes, cudaMemcpyDeviceToHost);
    for (float* buffer : buffers)
        cudaFree(buffer);
}

// ---- The limits stand for the passes only while they give the passes' bits.

std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Stops the run, naming the contender, unless `limit` holds the very bits of `pass`.
void requireSameBits(const std::string& contender, const std::vector<float>& pass, const std::vector<float>& limit,
                     const std::string& passName = "its pass") {
    for (std::size_t i = 0; i < pass.size(); ++i)
        if (bits(pass[i]) != bits(limit[i])) {
            std::cerr << "ERROR: " << contender << " differs from " << passName << " at value " << i << " of "
                      << pass.size() << ": " << std::hexfloat << limit[i] << " instead of " << pass[i]
                      << std::endl;
            std::exit(1);
        }
}

// True the first time a contender runs: the check runs once, not in every round by which
// Google Benchmark finds its iteration count.
bool firstRun(const std::string& contender) {
    static std::set<std::string> seen;
    return seen.insert(contender).second;
}

// ---- Benchmarks; arguments: image width (640 or 1920), sigma times 10.

void timeConvolutionPass(benchmark::State& state, ConvolutionPassFunction pass) {
    const Image& img = image(int(state.range(0)));
    const Mask mask(float(state.range(1)) / 10.0f);
    std::vector<float> out(img.layered.size());
    for (auto _ : state) {
        pass(img.layered.data(), mask.weights.get(), out.data(), mask.rad, img.w, img.h, img.nc);
        benchmark::DoNotOptimize(out.data());
    }
}

void ConvolutionLimit(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    const Mask mask(float(state.range(1)) / 10.0f);
    std::vector<float> out(img.layered.size());
    const std::string contender =
        "ConvolutionLimit/w:" + std::to_string(state.range(0)) + "/sigma10:" + std::to_string(state.range(1));
    if (firstRun(contender)) {
        convolveLimit(img.layered.data(), mask.weights.get(), out.data(), mask.rad, img.w, img.h, img.nc);
        for (const ConvolutionKernel& kernel : convolutionKernels) {
            std::vector<float> pass(out.size());
            kernel.pass(img.layered.data(), mask.weights.get(), pass.data(), mask.rad, img.w, img.h, img.nc);
            requireSameBits(contender, pass, out, "the " + std::string(kernel.name) + " kernel's pass");
        }
    }
    for (auto _ : state) {
        convolveLimit(img.layered.data(), mask.weights.get(), out.data(), mask.rad, img.w, img.h, img.nc);
        benchmark::DoNotOptimize(out.data());
    }
}

void ConvolutionTraffic(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    const Mask mask(float(state.range(1)) / 10.0f);
    const std::size_t imageBytes = img.layered.size() * sizeof(float);
    const std::size_t maskBytes = std::size_t(mask.side) * mask.side * sizeof(float);
    std::vector<float> out(img.layered.size());
    for (auto _ : state) {
        deviceTraffic({imageBytes, maskBytes, imageBytes}, img.layered.data(), imageBytes, out.data(), imageBytes);
        benchmark::DoNotOptimize(out.data());
    }
}

void Filter2D(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    const Mask mask(float(state.range(1)) / 10.0f);
    cv::Mat out;
    for (auto _ : state) {
        cv::filter2D(img.interleaved, out, CV_32F, mask.asMat, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

void GaussianBlur(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    const Mask mask(float(state.range(1)) / 10.0f);
    cv::Mat out;
    for (auto _ : state) {
        const double sigma = double(state.range(1)) / 10.0;
        cv::GaussianBlur(img.interleaved, out, cv::Size(mask.side, mask.side), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

void GradientPass(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    std::vector<float> out(std::size_t(img.w) * img.h);
    for (auto _ : state) {
        runGradientPass(img.layered.data(), out.data(), img.w, img.h, img.nc);
        benchmark::DoNotOptimize(out.data());
    }
}

void GradientTraffic(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    const std::size_t imageBytes = img.layered.size() * sizeof(float);
    const std::size_t planeBytes = std::size_t(img.w) * img.h * sizeof(float);
    std::vector<float> out(std::size_t(img.w) * img.h);
    for (auto _ : state) {
        deviceTraffic({imageBytes, imageBytes, imageBytes, planeBytes}, img.layered.data(), imageBytes, out.data(),
                      planeBytes);
        benchmark::DoNotOptimize(out.data());
    }
}

void GradientLimit(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    std::vector<float> out(std::size_t(img.w) * img.h), diffX(img.layered.size()), diffY(img.layered.size());
    const std::string contender = "GradientLimit/w:" + std::to_string(state.range(0));
    if (firstRun(contender)) {
        std::vector<float> pass(out.size());
        runGradientPass(img.layered.data(), pass.data(), img.w, img.h, img.nc);
        gradientLimit(img.layered.data(), diffX.data(), diffY.data(), out.data(), img.w, img.h, img.nc);
        requireSameBits(contender, pass, out);
    }
    for (auto _ : state) {
        gradientLimit(img.layered.data(), diffX.data(), diffY.data(), out.data(), img.w, img.h, img.nc);
        benchmark::DoNotOptimize(out.data());
    }
}

void GradientOpenCv(benchmark::State& state) {
    const Image& img = image(int(state.range(0)));
    cv::Mat out;
    for (auto _ : state) {
        gradientOpenCv(img, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void convolutionSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "sigma10"});
    for (int w : {640, 1920})
        for (int sigma10 : {5, 10, 30})
            b->Args({w, sigma10});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void gradientSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w"})->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(ConvolutionLimit)->Apply(convolutionSizes);
BENCHMARK(ConvolutionTraffic)->Apply(convolutionSizes);
BENCHMARK(Filter2D)->Apply(convolutionSizes);
BENCHMARK(GaussianBlur)->Apply(convolutionSizes);
BENCHMARK(GradientPass)->Apply(gradientSizes);
BENCHMARK(GradientLimit)->Apply(gradientSizes);
BENCHMARK(GradientTraffic)->Apply(gradientSizes);
BENCHMARK(GradientOpenCv)->Apply(gradientSizes);

}  // namespace

// Each kernel's pass, named as the table script knows them: ConvolutionPass for the first
// (the global kernel), Convolution<Name>Pass for the others, such as ConvolutionTiledPass.
void registerConvolutionPasses() {
    for (const ConvolutionKernel& kernel : convolutionKernels) {
        std::string name = kernel.name;
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
        const std::string benchmarkName = &kernel == convolutionKernels ? "ConvolutionPass" : "Convolution" + name + "Pass";
        benchmark::RegisterBenchmark(benchmarkName.c_str(), [&kernel](benchmark::State& state) {
            timeConvolutionPass(state, kernel.pass);
        })->Apply(convolutionSizes);
    }
}

int main(int argc, char** argv) {
    // OpenMP reads its wait policy once, as it loads. Left to itself it lets idle threads spin;
    // a spinning thread on a core that any other process wants then costs every parallel loop a
    // time slice of the scheduler (about 8 ms, whatever the loop's work). Waiting passively, as
    // the stand-in's workers do, the loops take their own time; so restart with that policy
    // unless the caller chose one.
    if (std::getenv("OMP_WAIT_POLICY") == nullptr) {
        setenv("OMP_WAIT_POLICY", "passive", 1);
        execv("/proc/self/exe", argv);
        std::cerr << "ERROR: Could not restart with OMP_WAIT_POLICY=passive: " << std::strerror(errno) << std::endl;
        return 1;
    }
    if (!usableGpu("the passes"))
        return 1;
    const int threads = threadCount();
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    benchmark::AddCustomContext("threads", std::to_string(threads));
    benchmark::AddCustomContext("OMP_WAIT_POLICY", std::getenv("OMP_WAIT_POLICY"));
    registerConvolutionPasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
