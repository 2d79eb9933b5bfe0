// What the sanitizers must be told about fibers, kept blocks and the order of GPU threads.
//
// Their interfaces are reached through weak symbols: the one runtime library serves plain,
// AddressSanitizer and ThreadSanitizer programs, and each hook does nothing unless the program
// links the sanitizer concerned. Linking ThreadSanitizer turns on race checking.
#include "runtime.h"

#include "blocks.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
// ThreadSanitizer
__attribute__((weak)) void* __tsan_get_current_fiber();
__attribute__((weak)) void* __tsan_create_fiber(unsigned flags);
__attribute__((weak)) void __tsan_destroy_fiber(void* fiber);
__attribute__((weak)) void __tsan_switch_to_fiber(void* fiber, unsigned flags);
__attribute__((weak)) void __tsan_acquire(void* addr);
__attribute__((weak)) void __tsan_release(void* addr);
__attribute__((weak)) short __tsan_atomic16_load(const volatile short* a, int order);
__attribute__((weak)) int __tsan_atomic32_load(const volatile int* a, int order);
__attribute__((weak)) long __tsan_atomic64_load(const volatile long* a, int order);
// AddressSanitizer
__attribute__((weak)) void __asan_init();
__attribute__((weak)) void __sanitizer_start_switch_fiber(void** fakeStackSave, const void* bottom, std::size_t size);
__attribute__((weak)) void __sanitizer_finish_switch_fiber(void* fakeStackSave, const void** bottomOld,
                                                           std::size_t* sizeOld);
__attribute__((weak)) void __asan_get_shadow_mapping(std::size_t* scale, std::size_t* offset);
__attribute__((weak)) void __asan_unpoison_memory_region(const volatile void* addr, std::size_t size);
__attribute__((weak)) void __asan_set_error_report_callback(void (*callback)(const char* report));
// UndefinedBehaviorSanitizer
__attribute__((weak)) void __ubsan_get_current_report_data(const char** kind, const char** message,
                                                           const char** file, unsigned* line, unsigned* column,
                                                           char** address);
}

namespace {

// A switch that does not order the fibers: only barriers and the launch's ends do.
constexpr unsigned switchWithoutSync = 1;

// AddressSanitizer's shadow value for the red zone after a global.
constexpr signed char globalRedZoneMagic = static_cast<signed char>(0xf9);

// Beside a sanitizer's report of what a GPU thread did: the report names only the worker
// ("thread T0"), so one line names the kernel, the block and the thread.
void nameGpuThreadOfReport(const char* sanitizer, const char* where) {
    using namespace cpu_runtime::detail;
    if (insideGpuThread())
        std::fprintf(stderr, "ERROR: %s: the %s report %s is of this GPU thread\n", currentBlock->where().c_str(),
                     sanitizer, where);
}

void afterAddressSanitizerReport(const char*) { nameGpuThreadOfReport("AddressSanitizer", "above"); }

}  // namespace

// ThreadSanitizer calls this after each report it prints; a weak definition of its own does nothing.
extern "C" void __tsan_on_report(const void*) { nameGpuThreadOfReport("ThreadSanitizer", "above"); }

// UndefinedBehaviorSanitizer calls this before each report it prints, holding its lock of reports,
// which the block must not leave held. A misaligned access (its check -fsanitize=alignment) faults
// on a GPU: the launch ends with cudaErrorMisalignedAddress after the block has run; x86 made the
// access.
extern "C" void __ubsan_on_report() {
    using namespace cpu_runtime::detail;
    const char *kind = nullptr, *message = nullptr, *file = nullptr;
    unsigned line = 0, column = 0;
    char* address = nullptr;
    if (insideGpuThread() && __ubsan_get_current_report_data != nullptr) {
        __ubsan_get_current_report_data(&kind, &message, &file, &line, &column, &address);
        const bool misaligned = kind != nullptr && std::strcmp(kind, "misaligned-pointer-use") == 0;
        if (misaligned && message != nullptr && file != nullptr) {
            std::string access = message;  // "Load of misaligned address 0x... for type ..."
            access[0] = char(std::tolower(static_cast<unsigned char>(access[0])));
            return currentBlock->fail(cudaErrorMisalignedAddress, "ERROR: " + currentBlock->where() + ": " + access +
                                                                      " at " + file + ":" + std::to_string(line));
        }
    }
    nameGpuThreadOfReport("UndefinedBehaviorSanitizer", "below");
}

namespace cpu_runtime {
namespace detail {

bool raceCheckActive() { return __tsan_create_fiber != nullptr; }

bool addressCheckActive() { return __asan_init != nullptr; }

bool sanitizerReportsFaults() { return raceCheckActive() || addressCheckActive(); }

void nameGpuThreadsInReports() {
    if (__asan_set_error_report_callback != nullptr)
        __asan_set_error_report_callback(&afterAddressSanitizerReport);
}

void raceCheckRelease(void* sync) {
    if (__tsan_release != nullptr)
        __tsan_release(sync);
}

void raceCheckAcquire(void* sync) {
    if (__tsan_acquire != nullptr)
        __tsan_acquire(sync);
}

void raceCheckReleaseAs(void* fiber, void* sync) {
    if (__tsan_switch_to_fiber == nullptr || __tsan_release == nullptr || fiber == nullptr)
        return;
    void* const current = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(fiber, switchWithoutSync);
    __tsan_release(sync);
    __tsan_switch_to_fiber(current, switchWithoutSync);
}

void* createRaceCheckFiber() { return __tsan_create_fiber != nullptr ? __tsan_create_fiber(0) : nullptr; }

void destroyRaceCheckFiber(void* fiber) {
    if (__tsan_destroy_fiber != nullptr && fiber != nullptr)
        __tsan_destroy_fiber(fiber);
}

void* currentRaceCheckFiber() { return __tsan_get_current_fiber != nullptr ? __tsan_get_current_fiber() : nullptr; }

void beginSwitch(void** fakeStack, StackBounds to, void* raceCheckFiber) {
    if (__tsan_switch_to_fiber != nullptr && raceCheckFiber != nullptr)
        __tsan_switch_to_fiber(raceCheckFiber, switchWithoutSync);
    if (__sanitizer_start_switch_fiber != nullptr)
        __sanitizer_start_switch_fiber(fakeStack, to.bottom, to.size);
}

void endSwitch(void* fakeStack, StackBounds* from) {
    if (__sanitizer_finish_switch_fiber != nullptr)
        __sanitizer_finish_switch_fiber(fakeStack, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
}

// The shadow of a granule is the number of its first bytes that may be used (0: all), or a
// negative magic number that names what lies there.
void markGlobalRedZone(const void* p, std::size_t size) {
    if (__asan_get_shadow_mapping == nullptr)
        return;
    std::size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    const auto shadowOf = [&](std::uintptr_t a) { return reinterpret_cast<signed char*>((a >> scale) + offset); };
    const std::uintptr_t granule = std::uintptr_t(1) << scale;
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = a + size;
    if (a % granule != 0) {
        *shadowOf(a) = static_cast<signed char>(a % granule);
        a += granule - a % granule;
    }
    for (; a + granule <= end; a += granule)
        *shadowOf(a) = globalRedZoneMagic;
}

void unpoisonMemory(const void* p, std::size_t size) {
    if (__asan_unpoison_memory_region != nullptr)
        __asan_unpoison_memory_region(p, size);
}

}  // namespace detail
}  // namespace cpu_runtime
// ---- Atomics in the race-checking build: done here, where ThreadSanitizer does not instrument
// them, and shown to it as atomic reads that acquire and release their address (see
// device_atomic_functions.h for why).

namespace {

constexpr int relaxedOrder = 0;  // __tsan_memory_order_relaxed

void recordAtomicRead(const void* address, std::size_t size) {
    switch (size) {
    case 2: __tsan_atomic16_load(static_cast<const volatile short*>(address), relaxedOrder); break;
    case 4: __tsan_atomic32_load(static_cast<const volatile int*>(address), relaxedOrder); break;
    case 8: __tsan_atomic64_load(static_cast<const volatile long*>(address), relaxedOrder); break;
    }
}

template <typename Bits>
void compareAndSwapLoop(void* address, void (*update)(void*, const void*), const void* context, void* old) {
    Bits* bits = static_cast<Bits*>(address);
    Bits expected = __atomic_load_n(bits, __ATOMIC_RELAXED);
    Bits desired;
    do {
        desired = expected;
        update(&desired, context);
    } while (!__atomic_compare_exchange_n(bits, &expected, desired, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    std::memcpy(old, &expected, sizeof expected);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

void updateAtomically(void* address, std::size_t size, void (*update)(void* value, const void* context),
                      const void* context, void* old) {
    raceCheckAcquire(address);
    if (__tsan_atomic32_load != nullptr)
        recordAtomicRead(address, size);
    switch (size) {
    case 2: compareAndSwapLoop<std::uint16_t>(address, update, context, old); break;
    case 4: compareAndSwapLoop<std::uint32_t>(address, update, context, old); break;
    case 8: compareAndSwapLoop<std::uint64_t>(address, update, context, old); break;
    }
    raceCheckRelease(address);
}

void fenceUnchecked() { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // namespace detail
}  // namespace cpu_runtime
