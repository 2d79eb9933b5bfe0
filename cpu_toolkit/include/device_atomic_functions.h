// Atomic functions of device code and the memory fences, on global, shared and managed memory
// alike (all of it is ordinary memory here).
//
// Each atomic is one read-modify-write with sequentially consistent order, stronger than a GPU's
// relaxed atomics: code that is right on a GPU is right here. The _block and _system forms are the
// same operations; on the processor every scope is the whole machine.
//
// Under ThreadSanitizer (the race-checking build) an atomic is done by the runtime, outside the
// checker's sight, and shown to it as an atomic read that acquires and releases its address. So
// atomics never race among themselves, the read that starts a compare-and-swap loop
// (`old = *address`) does not race with them, the "last block" pattern (write, __threadfence(),
// atomicInc) orders the last block after the others' writes, and a plain write racing with an
// atomic is reported. What the checker then cannot see: a plain read racing with an atomic, and a
// __threadfence() missing beside an atomic.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define CPU_RUNTIME_ATOMICS_RACECHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CPU_RUNTIME_ATOMICS_RACECHECKED 1
#endif
#endif

namespace cpu_runtime {
namespace detail {

#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
// The race-checking form of a read-modify-write of `size` bytes at `address` (runtime library):
// `update(value, context)` turns the old value into the new one in place, and `old` receives the
// old value.
void updateAtomically(void* address, std::size_t size, void (*update)(void* value, const void* context),
                      const void* context, void* old);
// A full fence, made where the race checker does not look: it does not model fences.
void fenceUnchecked();

inline void threadFence() { fenceUnchecked(); }

template <typename T, typename Update>
T atomicUpdate(T* address, Update update) {
    T old;
    updateAtomically(
        address, sizeof(T),
        [](void* value, const void* context) {
            T v;
            std::memcpy(&v, value, sizeof v);
            v = (*static_cast<const Update*>(context))(v);
            std::memcpy(value, &v, sizeof v);
        },
        &update, &old);
    return old;
}
#else
inline void threadFence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// A compare-and-swap loop, for the operations the processor has no instruction for.
template <typename T, typename Update>
T atomicUpdate(T* address, Update update) {
    T old;
    __atomic_load(address, &old, __ATOMIC_RELAXED);
    T desired = update(old);
    while (!__atomic_compare_exchange(address, &old, &desired, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        desired = update(old);
    return old;
}
#endif

// One atomic operation on T: the operation a GPU does, as `update` of the old value.
#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
#define CPU_RUNTIME_ATOMIC_OP(builtin, expression) return atomicUpdate(address, [=](T old) { return T(expression); })
#else
#define CPU_RUNTIME_ATOMIC_OP(builtin, expression) return builtin(address, val, __ATOMIC_SEQ_CST)
#endif

template <typename T>
T atomicAdd(T* address, T val) {
    CPU_RUNTIME_ATOMIC_OP(__atomic_fetch_add, old + val);
}
template <typename T>
T atomicSub(T* address, T val) {
    CPU_RUNTIME_ATOMIC_OP(__atomic_fetch_sub, old - val);
}
template <typename T>
T atomicAnd(T* address, T val) {
    CPU_RUNTIME_ATOMIC_OP(__atomic_fetch_and, old & val);
}
template <typename T>
T atomicOr(T* address, T val) {
    CPU_RUNTIME_ATOMIC_OP(__atomic_fetch_or, old | val);
}
template <typename T>
T atomicXor(T* address, T val) {
    CPU_RUNTIME_ATOMIC_OP(__atomic_fetch_xor, old ^ val);
}
template <typename T>
T atomicExch(T* address, T val) {
#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
    return atomicUpdate(address, [=](T) { return val; });
#else
    T old;
    __atomic_exchange(address, &val, &old, __ATOMIC_SEQ_CST);
    return old;
#endif
}
#undef CPU_RUNTIME_ATOMIC_OP

template <typename T>
T atomicCas(T* address, T compare, T val) {
#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
    return atomicUpdate(address, [=](T old) { return old == compare ? val : old; });
#else
    __atomic_compare_exchange(address, &compare, &val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return compare;
#endif
}

// Floating-point addition has no instruction of its own.
template <typename T>
T atomicAddFloating(T* address, T val) {
    return atomicUpdate(address, [=](T old) { return old + val; });
}

}  // namespace detail
}  // namespace cpu_runtime

// The documented signatures, each with its _block and _system forms.
#define CPU_RUNTIME_ATOMIC_SCOPES(declare) declare() declare(_block) declare(_system)

#define CPU_RUNTIME_ATOMIC_FUNCTIONS(scope)                                                                           \
    inline int atomicAdd##scope(int* a, int v) { return cpu_runtime::detail::atomicAdd(a, v); }                        \
    inline unsigned atomicAdd##scope(unsigned* a, unsigned v) { return cpu_runtime::detail::atomicAdd(a, v); }        \
    inline unsigned long long atomicAdd##scope(unsigned long long* a, unsigned long long v) {                         \
        return cpu_runtime::detail::atomicAdd(a, v);                                                                  \
    }                                                                                                                 \
    inline float atomicAdd##scope(float* a, float v) { return cpu_runtime::detail::atomicAddFloating(a, v); }         \
    inline double atomicAdd##scope(double* a, double v) { return cpu_runtime::detail::atomicAddFloating(a, v); }      \
    inline int atomicSub##scope(int* a, int v) { return cpu_runtime::detail::atomicSub(a, v); }                        \
    inline unsigned atomicSub##scope(unsigned* a, unsigned v) { return cpu_runtime::detail::atomicSub(a, v); }        \
    inline int atomicExch##scope(int* a, int v) { return cpu_runtime::detail::atomicExch(a, v); }                      \
    inline unsigned atomicExch##scope(unsigned* a, unsigned v) { return cpu_runtime::detail::atomicExch(a, v); }      \
    inline unsigned long long atomicExch##scope(unsigned long long* a, unsigned long long v) {                        \
        return cpu_runtime::detail::atomicExch(a, v);                                                                 \
    }                                                                                                                 \
    inline float atomicExch##scope(float* a, float v) { return cpu_runtime::detail::atomicExch(a, v); }                \
    CPU_RUNTIME_ATOMIC_MIN_MAX(scope, int)                                                                            \
    CPU_RUNTIME_ATOMIC_MIN_MAX(scope, unsigned)                                                                       \
    CPU_RUNTIME_ATOMIC_MIN_MAX(scope, long long)                                                                      \
    CPU_RUNTIME_ATOMIC_MIN_MAX(scope, unsigned long long)                                                             \
    /* Counters that wrap: inc gives 0 after val, dec gives val after 0 (and above val). */                           \
    inline unsigned atomicInc##scope(unsigned* a, unsigned v) {                                                       \
        return cpu_runtime::detail::atomicUpdate(a, [=](unsigned old) { return old >= v ? 0 : old + 1; });             \
    }                                                                                                                 \
    inline unsigned atomicDec##scope(unsigned* a, unsigned v) {                                                       \
        return cpu_runtime::detail::atomicUpdate(a, [=](unsigned old) { return old == 0 || old > v ? v : old - 1; });  \
    }                                                                                                                 \
    inline int atomicCAS##scope(int* a, int compare, int v) { return cpu_runtime::detail::atomicCas(a, compare, v); } \
    inline unsigned atomicCAS##scope(unsigned* a, unsigned compare, unsigned v) {                                     \
        return cpu_runtime::detail::atomicCas(a, compare, v);                                                         \
    }                                                                                                                 \
    inline unsigned long long atomicCAS##scope(unsigned long long* a, unsigned long long compare,                     \
                                               unsigned long long v) {                                                \
        return cpu_runtime::detail::atomicCas(a, compare, v);                                                         \
    }                                                                                                                 \
    inline unsigned short atomicCAS##scope(unsigned short* a, unsigned short compare, unsigned short v) {             \
        return cpu_runtime::detail::atomicCas(a, compare, v);                                                         \
    }                                                                                                                 \
    CPU_RUNTIME_ATOMIC_BITS(scope, int)                                                                               \
    CPU_RUNTIME_ATOMIC_BITS(scope, unsigned)                                                                          \
    CPU_RUNTIME_ATOMIC_BITS(scope, unsigned long long)

#define CPU_RUNTIME_ATOMIC_MIN_MAX(scope, T)                                                                          \
    inline T atomicMin##scope(T* a, T v) {                                                                            \
        return cpu_runtime::detail::atomicUpdate(a, [=](T old) { return v < old ? v : old; });                        \
    }                                                                                                                 \
    inline T atomicMax##scope(T* a, T v) {                                                                            \
        return cpu_runtime::detail::atomicUpdate(a, [=](T old) { return v > old ? v : old; });                        \
    }

#define CPU_RUNTIME_ATOMIC_BITS(scope, T)                                                                             \
    inline T atomicAnd##scope(T* a, T v) { return cpu_runtime::detail::atomicAnd(a, v); }                              \
    inline T atomicOr##scope(T* a, T v) { return cpu_runtime::detail::atomicOr(a, v); }                                \
    inline T atomicXor##scope(T* a, T v) { return cpu_runtime::detail::atomicXor(a, v); }

CPU_RUNTIME_ATOMIC_SCOPES(CPU_RUNTIME_ATOMIC_FUNCTIONS)

#undef CPU_RUNTIME_ATOMIC_SCOPES
#undef CPU_RUNTIME_ATOMIC_FUNCTIONS
#undef CPU_RUNTIME_ATOMIC_MIN_MAX
#undef CPU_RUNTIME_ATOMIC_BITS

// Every write before a fence is seen before any write after it, by the block, the device or the
// whole system: one full fence serves all three.
inline void __threadfence_block() { cpu_runtime::detail::threadFence(); }
inline void __threadfence() { cpu_runtime::detail::threadFence(); }
inline void __threadfence_system() { cpu_runtime::detail::threadFence(); }
