// What the sanitizers must be told about fibers, kept blocks and the order of GPU threads.
//
// Their interfaces are reached through weak symbols: the one runtime library serves plain,
// AddressSanitizer and ThreadSanitizer programs, and each hook does nothing unless the program
// links the sanitizer concerned. Linking ThreadSanitizer turns on race checking.
#include "runtime.h"

extern "C" {
// ThreadSanitizer
__attribute__((weak)) void* __tsan_get_current_fiber();
__attribute__((weak)) void* __tsan_create_fiber(unsigned flags);
__attribute__((weak)) void __tsan_destroy_fiber(void* fiber);
__attribute__((weak)) void __tsan_switch_to_fiber(void* fiber, unsigned flags);
__attribute__((weak)) void __tsan_acquire(void* addr);
__attribute__((weak)) void __tsan_release(void* addr);
// AddressSanitizer
__attribute__((weak)) void __sanitizer_start_switch_fiber(void** fakeStackSave, const void* bottom, std::size_t size);
__attribute__((weak)) void __sanitizer_finish_switch_fiber(void* fakeStackSave, const void** bottomOld,
                                                           std::size_t* sizeOld);
__attribute__((weak)) void __asan_poison_memory_region(const volatile void* addr, std::size_t size);
__attribute__((weak)) void __asan_unpoison_memory_region(const volatile void* addr, std::size_t size);
}

namespace {

// A switch that does not order the fibers: only barriers and the launch's ends do.
constexpr unsigned switchWithoutSync = 1;

}  // namespace

namespace cpu_runtime {
namespace detail {

bool raceCheckActive() { return __tsan_create_fiber != nullptr; }

void raceCheckRelease(void* sync) {
    if (__tsan_release != nullptr)
        __tsan_release(sync);
}

void raceCheckAcquire(void* sync) {
    if (__tsan_acquire != nullptr)
        __tsan_acquire(sync);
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

void poisonMemory(const void* p, std::size_t size) {
    if (__asan_poison_memory_region != nullptr)
        __asan_poison_memory_region(p, size);
}

void unpoisonMemory(const void* p, std::size_t size) {
    if (__asan_unpoison_memory_region != nullptr)
        __asan_unpoison_memory_region(p, size);
}

}  // namespace detail
}  // namespace cpu_runtime
