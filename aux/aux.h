// Support library of the programs: command-line options, conversions between OpenCV
// matrices and layered images, GPU error checks, a stopwatch and Gaussian noise. It needs
// only OpenCV's core, so the GPU passes can use it without the GUI libraries.
#pragma once

#include <cuda_runtime.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>

// ---- Command-line options: "-name value"; the last occurrence wins.

// Index of the argument "-name" that decides the option, scanning from the last argument
// down to 1; 0 when there is none. An option that must have a value is passed over in the
// last position.
int findOption(const std::string& name, int argc, char** argv, bool needsValue);

// Reads the value of option `name` into `var` with formatted extraction. True when the
// variable was set; false, with `var` untouched, when the option is absent.
template <typename T>
bool getParam(std::string param, T& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, true);
    if (at == 0)
        return false;
    std::istringstream value(argv[at + 1]);
    value >> var;
    return !value.fail();
}

// A string option takes its whole argument, blanks included.
template <>
bool getParam<std::string>(std::string param, std::string& var, int argc, char** argv);

// A bool option alone, last, or followed by another option means true; otherwise its value
// is read as 0 or 1.
template <>
bool getParam<bool>(std::string param, bool& var, int argc, char** argv);

// ---- Layered images: nc planes of h rows of w floats; plane c holds channel nc - 1 - c.

void convert_interleaved_to_layered(float* aOut, const float* aIn, int w, int h, int nc);
void convert_layered_to_interleaved(float* aOut, const float* aIn, int w, int h, int nc);
void convert_mat_to_layered(float* aOut, const cv::Mat& mIn);
void convert_layered_to_mat(cv::Mat& mOut, const float* aIn);

// ---- GPU errors.

extern std::string prev_file;
extern int prev_line;

// Reports a pending CUDA error, with the last check that passed, and ends the process with
// status 1. Callers pass their source file relative to the source tree, and the line.
void cuda_check(std::string file, int line);

// ---- Stopwatch of processor time, and of elapsed time over the same interval; ending it
// waits for the GPU first.

class Timer {
public:
    Timer() : startClock(0), running(false), elapsed(0.0f), elapsedWall(0.0f) {}

    void start() {
        startClock = clock();
        startWall = std::chrono::steady_clock::now();
        running = true;
    }

    void end() {
        if (!running) {
            elapsed = 0.0f;
            elapsedWall = 0.0f;
            return;
        }
        cudaDeviceSynchronize();  // an error here stays pending for the next cuda_check
        const clock_t now = clock();
        const std::chrono::duration<float> wall = std::chrono::steady_clock::now() - startWall;
        elapsed = float(now - startClock) / float(CLOCKS_PER_SEC);
        elapsedWall = wall.count();
        running = false;
    }

    // Processor seconds of the last interval, of all threads together; closes a running one first.
    float get() {
        if (running)
            end();
        return elapsed;
    }

    // Elapsed seconds of the same interval.
    float getWall() {
        if (running)
            end();
        return elapsedWall;
    }

private:
    clock_t startClock;
    std::chrono::steady_clock::time_point startWall;
    bool running;
    float elapsed;
    float elapsedWall;
};

// ---- Gaussian noise.

// One zero-mean Gaussian sample with standard deviation `sigma` (Box-Muller, two rand() draws).
float noise(float sigma);
// Adds a fresh sample to every element of a continuous CV_32F matrix.
void addNoise(cv::Mat& m, float sigma);
