// Faults: a signal on a thread that runs a GPU thread ends its block, as does a device assert that
// fails; the watchdog ends a launch that runs too long by signals to the threads that run it.
#include "faults.h"

#include "blocks.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace cpu_runtime::detail;

namespace {

const int watchdogSignal = SIGRTMAX - 1;
struct sigaction previousActions[4];
constexpr int faultSignals[4] = {SIGSEGV, SIGBUS, SIGFPE, 0};

std::uintptr_t stackPointerOf(void* ucontext) {
#if defined(__x86_64__)
    return std::uintptr_t(static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return std::uintptr_t(static_cast<ucontext_t*>(ucontext)->uc_mcontext.sp);
#else
    return 0;
#endif
}

void onFault(int signal, siginfo_t* info, void* ucontext) {
    Block* block = currentBlock;
    if (block == nullptr || !block->inGpuThread()) {
        // Not a kernel's: the signal's former handling takes it when the access faults again.
        for (unsigned i = 0; faultSignals[i] != 0; ++i)
            if (faultSignals[i] == signal)
                sigaction(signal, &previousActions[i], nullptr);
        return;
    }
    // The processor traps where a GPU gives an unspecified quotient: the launch ends instead of
    // going on with a value no GPU is sure to give.
    if (signal == SIGFPE)
        block->end(cudaErrorLaunchFailure, "ERROR: " + block->where() + ": integer division by zero or overflow");
    char address[32];
    std::snprintf(address, sizeof address, "%p", info->si_addr);
    if (block->overflowed(info->si_addr, stackPointerOf(ucontext)))
        block->end(cudaErrorHardwareStackError, block->stackOverflowReport());
    block->end(cudaErrorIllegalAddress, "ERROR: " + block->where() + ": illegal memory access at address " + address);
}

void onWatchdog(int, siginfo_t*, void*) {
    Block* block = currentBlock;
    if (block != nullptr && block->inGpuThread())
        block->end(cudaErrorLaunchTimeout, "ERROR: " + block->where() + " still running after CPU_RUNTIME_WATCHDOG=" +
                                               std::to_string(watchdogSeconds()) + " seconds, " + block->unfinished() +
                                               " in its block");
}

// The stack a signal handler runs on, so that it can run when a GPU thread's stack is full. A
// thread that brings one of its own keeps it.
class SignalStack {
public:
    SignalStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;
        memory_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        stack_t ours{};
        ours.ss_sp = memory_;
        ours.ss_size = bytes;
        sigaltstack(&ours, nullptr);
    }
    ~SignalStack() {
        if (memory_ == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, bytes);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    static constexpr std::size_t bytes = 64 * 1024;
    void* memory_ = nullptr;
};

// Interrupts the threads of a launch that the watchdog ends.
void interruptRunners(LaunchState& state) {
    std::lock_guard<std::mutex> lock(state.runnersMutex);
    for (pthread_t runner : state.runners)
        pthread_kill(runner, watchdogSignal);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Installs the handlers once. Under AddressSanitizer or ThreadSanitizer the sanitizer's own report
// of a fault, which names the allocation concerned, takes the place of ours.
void handleFaults() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = &onWatchdog;
        sigaction(watchdogSignal, &action, nullptr);
        nameGpuThreadsInReports();
        if (sanitizerReportsFaults())
            return;
        action.sa_sigaction = &onFault;
        for (unsigned i = 0; faultSignals[i] != 0; ++i)
            sigaction(faultSignals[i], &action, &previousActions[i]);
    });
    thread_local SignalStack signalStack;
}

Watchdog::Watchdog(const KernelLaunch& launch, LaunchState& state) : launch_(launch), state_(state) {
    state.watched = true;
    watcher_ = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    ended_.notify_one();
    watcher_.join();
    // Blocks that the watchdog stopped between two of their threads leave no report.
    if (state_.timedOut && state_.fault(cudaErrorLaunchTimeout))
        std::fprintf(stderr, "ERROR: kernel %s still running after CPU_RUNTIME_WATCHDOG=%u seconds\n", launch_.name,
                     watchdogSeconds());
}

void Watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [this] { return done_; };
    if (ended_.wait_for(lock, std::chrono::seconds(watchdogSeconds()), done))
        return;
    state_.timedOut = true;
    do
        interruptRunners(state_);
    while (!ended_.wait_for(lock, std::chrono::milliseconds(100), done));
}

}  // namespace detail
}  // namespace cpu_runtime

// A device assert that fails prints what a GPU prints and ends its launch with cudaErrorAssert;
// on the host, the C library's assert does as always.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
    if (insideGpuThread()) {
        const uint3 b = blockIdx, t = threadIdx;
        char text[64];
        std::snprintf(text, sizeof text, ": block: [%u,%u,%u], thread: [%u,%u,%u]", b.x, b.y, b.z, t.x, t.y, t.z);
        currentBlock->end(cudaErrorAssert, std::string(file) + ":" + std::to_string(line) + ": " + function + text +
                                               " Assertion `" + assertion + "` failed.");
    }
    using AssertFail = void (*)(const char*, const char*, unsigned int, const char*);
    const auto libraryAssertFail = reinterpret_cast<AssertFail>(dlsym(RTLD_NEXT, "__assert_fail"));
    if (libraryAssertFail != nullptr)
        libraryAssertFail(assertion, file, line, function);
    std::abort();
}
