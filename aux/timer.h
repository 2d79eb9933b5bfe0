// Stopwatch of processor time, and of elapsed time over the same interval; ending it waits for
// the GPU first.
#pragma once

#include <cuda_runtime.h>

#include <chrono>
#include <ctime>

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
