// Settings from the environment, read and checked at the runtime's first call:
// CPU_RUNTIME_THREADS sets the threads that run blocks, CPU_RUNTIME_WATCHDOG the seconds a launch
// may run, CPU_RUNTIME_FAIL=<operation>:<n> fails the n-th call of one operation, for testing error
// paths, CPU_RUNTIME_FIBERS=1 runs every block whose threads meet on fibers, and
// CPU_RUNTIME_SCALAR=1 every loop over GPU threads one thread at a time, for comparisons, and
// CPU_RUNTIME_TARGET=<target> caps the processor target that kernels run compiled for.
#include "runtime.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using cpu_runtime::detail::Operation;

struct FaultPlan {
    Operation operation = Operation::none;
    long callNumber = 0;
};

FaultPlan readFaultPlan() {
    const char* text = std::getenv("CPU_RUNTIME_FAIL");
    if (text == nullptr || *text == '\0')
        return {};
    const std::string spec(text);
    const std::size_t colon = spec.find(':');
    const std::string name = spec.substr(0, colon);
    const struct {
        const char* name;
        Operation operation;
    } operations[] = {{"malloc", Operation::malloc},
                      {"memcpy", Operation::memcpy},
                      {"launch", Operation::launch},
                      {"synchronize", Operation::synchronize}};
    FaultPlan plan;
    for (const auto& op : operations)
        if (name == op.name)
            plan.operation = op.operation;
    char* end = nullptr;
    if (colon != std::string::npos)
        plan.callNumber = std::strtol(spec.c_str() + colon + 1, &end, 10);
    if (plan.operation == Operation::none || end == nullptr || *end != '\0' || plan.callNumber < 1) {
        std::fprintf(stderr,
                     "ERROR: CPU_RUNTIME_FAIL=%s is not <operation>:<n> with operation malloc, memcpy, "
                     "launch or synchronize and n from 1\n",
                     text);
        std::exit(1);
    }
    return plan;
}

// The value of the setting `name`, a whole number from 1 to `max`, or 0 when it is not set.
long readWholeNumber(const char* name, long max) {
    constexpr std::size_t maxDigits = 5;
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return 0;
    const std::string value(text);
    const bool whole = value.size() <= maxDigits && std::all_of(value.begin(), value.end(), [](char c) {
                           return std::isdigit(static_cast<unsigned char>(c)) != 0;
                       });
    const long requested = whole ? std::stol(value) : 0;
    if (requested < 1 || requested > max) {
        std::fprintf(stderr, "ERROR: %s=%s is not a whole number from 1 to %ld\n", name, text, max);
        std::exit(1);
    }
    return requested;
}

// The target of plugin_contract.h that CPU_RUNTIME_TARGET names; the last when it is not set.
cpu_runtime::detail::Target readTargetCap() {
    using cpu_runtime::detail::Target;
    using cpu_runtime::detail::targetNames;
    constexpr unsigned count = unsigned(Target::count);
    const char* text = std::getenv("CPU_RUNTIME_TARGET");
    if (text == nullptr || *text == '\0')
        return Target(count - 1);
    for (unsigned t = 0; t < count; ++t)
        if (std::string(text) == targetNames[t])
            return Target(t);
    std::string names;
    for (unsigned t = 0; t < count; ++t)
        names += std::string(t == 0 ? "" : t + 1 == count ? " or " : ", ") + targetNames[t];
    std::fprintf(stderr, "ERROR: CPU_RUNTIME_TARGET=%s is not %s\n", text, names.c_str());
    std::exit(1);
}

// CPU_RUNTIME_THREADS sets the number of threads that run blocks, the caller's included; by
// default one per processor this process may run on (taskset and containers limit that).
unsigned readThreadCount() {
    if (const long requested = readWholeNumber("CPU_RUNTIME_THREADS", 1024))
        return unsigned(requested);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return unsigned(std::max(1, CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The variables are read, and refused when malformed, at the runtime's first call.
struct Settings {
    FaultPlan faults = readFaultPlan();
    unsigned threads = readThreadCount();
    // CPU_RUNTIME_WATCHDOG ends a launch that runs longer than that many seconds, up to a day.
    unsigned watchdog = unsigned(readWholeNumber("CPU_RUNTIME_WATCHDOG", 86400));
    bool fibers = readWholeNumber("CPU_RUNTIME_FIBERS", 1) == 1;
    bool scalar = readWholeNumber("CPU_RUNTIME_SCALAR", 1) == 1;
    cpu_runtime::detail::Target targetCap = readTargetCap();
};

const Settings& settings() {
    static const Settings read;
    return read;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

unsigned threadCount() { return settings().threads; }

unsigned watchdogSeconds() { return settings().watchdog; }

bool fibersForced() { return settings().fibers; }

bool scalarForced() { return settings().scalar; }

Target targetCap() { return settings().targetCap; }

bool injectedFault(Operation operation) {
    const FaultPlan& plan = settings().faults;
    static std::atomic<long> calls[4];
    const long n = ++calls[int(operation)];
    return plan.operation == operation && plan.callNumber == n;
}

}  // namespace detail
}  // namespace cpu_runtime
