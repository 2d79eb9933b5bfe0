// Faults and the watchdog (faults.cpp): the handlers of the signals that end a block, and the
// watchdog that ends a launch that runs too long.
#pragma once

#include "runtime.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cpu_runtime {
namespace detail {

// Installs the handlers of faults once, and a signal stack on the calling thread.
void handleFaults();

// Ends a launch that runs longer than CPU_RUNTIME_WATCHDOG allows, as a display GPU's watchdog
// does: the threads that run its blocks are interrupted, again and again until the launch ends,
// since a signal may come while a worker is between two GPU threads.
class Watchdog {
public:
    Watchdog(const KernelLaunch& launch, LaunchState& state);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch();

    const KernelLaunch& launch_;
    LaunchState& state_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace detail
}  // namespace cpu_runtime
