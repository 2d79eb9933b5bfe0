// Settings from the environment, read and checked at the runtime's first call:
// CPU_RUNTIME_THREADS sets the threads that run blocks, CPU_RUNTIME_WATCHDOG the seconds a launch
// may run, CPU_RUNTIME_FAIL=<operation>:<n> fails the n-th call of one operation, for testing error
// paths, CPU_RUNTIME_FIBERS=1 runs every block whose threads meet on fibers, and
// CPU_RUNTIME_SCALAR=1 every loop over GPU threads one thread at a time, for comparisons.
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

bool injectedFault(Operation operation) {
    const FaultPlan& plan = settings().faults;
    static std::atomic<long> calls[4];
    const long n = ++calls[int(operation)];
    return plan.operation == operation && plan.callNumber == n;
}

}  // namespace detail
}  // namespace cpu_runtime
