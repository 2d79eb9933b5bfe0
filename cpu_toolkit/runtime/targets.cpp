// The processor target that kernels run compiled for (plugin_contract.h): chosen once, at a
// launch's first question, as the best that this processor and its operating system support, up
// to the cap of the setting CPU_RUNTIME_TARGET. The processor is asked with cpuid for every
// feature of a target, as the compiler's -march names them, and the operating system with xgetbv
// for the registers it saves: the compilers' own check (__builtin_cpu_supports) knows the targets
// in GCC 12, but not in the clang 14 of the fuzzing build, and not every feature by its name.
#include "runtime.h"

#include <cpuid.h>

#include <cstdint>

using namespace cpu_runtime::detail;

namespace {

enum Register { eax, ebx, ecx, edx };

// A feature's bit among what cpuid reports for `leaf` (and `subleaf`).
struct FeatureBit {
    unsigned leaf;
    unsigned subleaf;
    Register reg;
    unsigned bit;
};

// What each target adds to the one before it (x86-64-v2's come with x86-64-v3).
constexpr FeatureBit v3Features[] = {
    {1, 0, ecx, 0},            // SSE3
    {1, 0, ecx, 9},            // SSSE3
    {1, 0, ecx, 12},           // FMA
    {1, 0, ecx, 13},           // CMPXCHG16B
    {1, 0, ecx, 19},           // SSE4.1
    {1, 0, ecx, 20},           // SSE4.2
    {1, 0, ecx, 22},           // MOVBE
    {1, 0, ecx, 23},           // POPCNT
    {1, 0, ecx, 27},           // OSXSAVE: xgetbv may be asked
    {1, 0, ecx, 28},           // AVX
    {1, 0, ecx, 29},           // F16C
    {7, 0, ebx, 3},            // BMI1
    {7, 0, ebx, 5},            // AVX2
    {7, 0, ebx, 8},            // BMI2
    {0x80000001, 0, ecx, 0},   // LAHF and SAHF
    {0x80000001, 0, ecx, 5},   // LZCNT
};
constexpr FeatureBit v4Features[] = {
    {7, 0, ebx, 16},  // AVX512F
    {7, 0, ebx, 17},  // AVX512DQ
    {7, 0, ebx, 28},  // AVX512CD
    {7, 0, ebx, 30},  // AVX512BW
    {7, 0, ebx, 31},  // AVX512VL
};
// The register state the operating system must save (XCR0): SSE and AVX; and AVX-512's mask
// registers and the upper halves and upper sixteen of its registers.
constexpr std::uint64_t v3State = 0x6, v4State = 0xe6;

bool has(const FeatureBit& feature) {
    unsigned r[4] = {};
    return __get_cpuid_count(feature.leaf, feature.subleaf, &r[eax], &r[ebx], &r[ecx], &r[edx]) != 0 &&
           (r[feature.reg] >> feature.bit & 1) != 0;
}

template <std::size_t n>
bool hasAll(const FeatureBit (&features)[n]) {
    for (const FeatureBit& feature : features)
        if (!has(feature))
            return false;
    return true;
}

// Called only where OSXSAVE says that the instruction is there.
std::uint64_t savedState() {
    std::uint32_t low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t(high) << 32 | low;
}

bool supported(Target target) {
    switch (target) {
    case Target::x86_64:
        return true;
    case Target::x86_64_v3:
        return hasAll(v3Features) && (savedState() & v3State) == v3State;
    case Target::x86_64_v4:
        return supported(Target::x86_64_v3) && hasAll(v4Features) && (savedState() & v4State) == v4State;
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
