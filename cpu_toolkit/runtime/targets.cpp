// The processor target that kernels run compiled for (plugin_contract.h): chosen once, at a
// launch's first question, as the best that this processor and its operating system support, up
// to the cap of the setting CPU_RUNTIME_TARGET.
#include "runtime.h"

using namespace cpu_runtime::detail;

namespace {

bool supported(Target target) {
    switch (target) {
    case Target::x86_64:
        return true;
    case Target::x86_64_v3:
        return __builtin_cpu_supports("x86-64-v3");
    case Target::x86_64_v4:
        return __builtin_cpu_supports("x86-64-v4");
    case Target::count:
        break;
    }
    return false;
}

Target chosenTarget() {
    static const Target chosen = [] {
        unsigned best = unsigned(targetCap());
        while (best > 0 && !supported(Target(best)))
            --best;
        return Target(best);
    }();
    return chosen;
}

}  // namespace

unsigned CPU_RUNTIME_CHOSEN_TARGET() noexcept { return unsigned(chosenTarget()); }

// Where the compiler made no copies for the targets (g++, -O0), the launch runs what it has.
RunThreads CPU_RUNTIME_TARGET_REQUEST(RunThreads runThreads) noexcept { return runThreads; }
