#include "run.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <signal.h>
#include <time.h>

#include <csignal>
#include <cstdint>
#include <iostream>
#include <new>
#include <system_error>

int runDriver(int (*driver)(int, char**), int argc, char** argv) {
    // A write beyond a file size limit, or to a standard output closed early, fails instead of
    // ending the run before its files are written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // The drivers report failed loads, opens and reads in their own words; the library's lines
    // would only repeat them without the "ERROR: " a reader looks for.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    try {
        return driver(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "ERROR: Out of memory" << std::endl;
    } catch (const std::system_error& e) {
        std::cerr << "ERROR: " << e.what() << std::endl;
    } catch (const cv::Exception& e) {
        // The library's allocations fail with its own exception.
        std::cerr << "ERROR: " << (e.code == cv::Error::StsNoMem ? "Out of memory" : e.err) << std::endl;
    }
    return 1;
}

namespace {

// The first stop request: its signal, the process that sent it (0 for the kernel, which sends
// the terminal's Ctrl-C) and when it came.
volatile std::sig_atomic_t stopSignal = 0;
volatile pid_t stopSender = 0;
volatile std::int64_t stopTime = 0;

// A copy of a request comes at once; a person who repeats one takes longer than this.
constexpr std::int64_t copyWindowNanoseconds = 1000000000;

std::int64_t monotonicNanoseconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// `timeout` sends its SIGTERM to the program and then to the program's process group: the same
// signal from the same process, microseconds apart. The terminal sends each Ctrl-C on its own.
bool isCopyOfTheFirstRequest(int signal, const siginfo_t& info, std::int64_t now) {
    const bool sentByAProcess = info.si_code <= 0;  // SI_USER, SI_QUEUE, SI_TKILL
    return signal == stopSignal && sentByAProcess && info.si_pid == stopSender &&
           now - stopTime < copyWindowNanoseconds;
}

void requestStop(int signal, siginfo_t* info, void*) {
    const std::int64_t now = monotonicNanoseconds();
    if (stopSignal == 0) {
        stopSignal = signal;
        stopSender = info->si_code <= 0 ? info->si_pid : 0;
        stopTime = now;
        return;
    }
    if (isCopyOfTheFirstRequest(signal, *info, now))
        return;
    // A second request: the signal's default action ends the process as soon as the handler
    // returns and unblocks it.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

void installStopRequest() {
    struct sigaction action = {};
    action.sa_sigaction = requestStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopSignal != 0; }

bool runsRepeat(int r, int repeats) { return r < repeats && (r == 0 || !stopRequested()); }

void printTimes(Timer& timer) {
    std::cout << "time: " << timer.get() * 1000.0f << " ms" << std::endl;
    std::cout << "wall time: " << timer.getWall() * 1000.0f << " ms" << std::endl;
}
