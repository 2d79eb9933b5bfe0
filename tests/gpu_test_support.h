// What the tests share: whether a GPU can run the passes, and a scratch directory.
#pragma once

#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// The stand-in always can; the CUDA build only with a GPU and its driver.
inline bool gpuUsable() {
    static const bool usable = [] {
        const bool ok = cudaDeviceSynchronize() == cudaSuccess;
        cudaGetLastError();
        return ok;
    }();
    return usable;
}

// In the race-checking build every GPU thread is a fiber of ThreadSanitizer, which also holds
// back signals until its own safe points: passes are many times slower, and a signal's moment
// against them is not the test's to choose.
#ifdef __SANITIZE_THREAD__
constexpr bool underRaceCheck = true;
#else
constexpr bool underRaceCheck = false;
#endif

#define SKIP_UNDER_RACE_CHECK()                                                       \
    do {                                                                              \
        if (underRaceCheck)                                                           \
            GTEST_SKIP() << "signals against passes cannot be timed under the race checker"; \
    } while (false)

#define SKIP_WITHOUT_GPU()                                  \
    do {                                                    \
        if (!gpuUsable())                                   \
            GTEST_SKIP() << "no usable GPU in this build";  \
    } while (false)

// An array in device memory, filled from the host and read back.
template <typename T>
struct DeviceVector {
    explicit DeviceVector(const std::vector<T>& values) : size(values.size()) {
        cudaMalloc(&data, size * sizeof(T));
        cudaMemcpy(data, values.data(), size * sizeof(T), cudaMemcpyHostToDevice);
    }
    explicit DeviceVector(std::size_t n) : DeviceVector(std::vector<T>(n)) {}
    ~DeviceVector() { cudaFree(data); }
    std::vector<T> download() const {
        std::vector<T> values(size);
        cudaMemcpy(values.data(), data, size * sizeof(T), cudaMemcpyDeviceToHost);
        return values;
    }
    std::size_t size;
    T* data = nullptr;
};

// A fresh directory for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / ("gpu_image_tools_test." + name + "." + std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
