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

#include "vector_types.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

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
    if constexpr (std::is_floating_point_v<T>)  // no instruction of its own
        return atomicUpdate(address, [=](T old) { return old + val; });
    else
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
T atomicMin(T* address, T val) {
    return atomicUpdate(address, [=](T old) { return val < old ? val : old; });
}
template <typename T>
T atomicMax(T* address, T val) {
    return atomicUpdate(address, [=](T old) { return val > old ? val : old; });
}
// Counters that wrap: inc gives 0 after val, dec gives val after 0 (and above val).
inline unsigned atomicInc(unsigned* address, unsigned val) {
    return atomicUpdate(address, [=](unsigned old) { return old >= val ? 0 : old + 1; });
}
inline unsigned atomicDec(unsigned* address, unsigned val) {
    return atomicUpdate(address, [=](unsigned old) { return old == 0 || old > val ? val : old - 1; });
}

template <typename T>
T atomicCAS(T* address, T compare, T val) {
#if defined(CPU_RUNTIME_ATOMICS_RACECHECKED)
    return atomicUpdate(address, [=](T old) { return old == compare ? val : old; });
#else
    __atomic_compare_exchange(address, &compare, &val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return compare;
#endif
}

}  // namespace detail
}  // namespace cpu_runtime

// The documented signatures, each with its _block and _system forms.
#define CPU_RUNTIME_ATOMIC(name, scope, T) \
    inline T name##scope(T* address, T val) { return cpu_runtime::detail::name(address, val); }
#define CPU_RUNTIME_ATOMIC_CAS(scope, T)                              \
    inline T atomicCAS##scope(T* address, T compare, T val) {         \
        return cpu_runtime::detail::atomicCAS(address, compare, val); \
    }
// For int, unsigned and unsigned long long; the ordered and the bitwise ones also for long long.
#define CPU_RUNTIME_ATOMIC_INTEGERS(name, scope) \
    CPU_RUNTIME_ATOMIC(name, scope, int)         \
    CPU_RUNTIME_ATOMIC(name, scope, unsigned)    \
    CPU_RUNTIME_ATOMIC(name, scope, unsigned long long)
#define CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(name, scope) \
    CPU_RUNTIME_ATOMIC_INTEGERS(name, scope)           \
    CPU_RUNTIME_ATOMIC(name, scope, long long)
// A vector's elements, each added atomically, as on a GPU: the vector as a whole is not.
#define CPU_RUNTIME_ATOMIC_VECTOR_ADD(scope)                                                            \
    inline float2 atomicAdd##scope(float2* address, float2 val) {                                       \
        return float2{atomicAdd##scope(&address->x, val.x), atomicAdd##scope(&address->y, val.y)};      \
    }                                                                                                   \
    inline float4 atomicAdd##scope(float4* address, float4 val) {                                       \
        return float4{atomicAdd##scope(&address->x, val.x), atomicAdd##scope(&address->y, val.y),       \
                      atomicAdd##scope(&address->z, val.z), atomicAdd##scope(&address->w, val.w)};      \
    }
#define CPU_RUNTIME_ATOMIC_FUNCTIONS(scope)           \
    CPU_RUNTIME_ATOMIC_INTEGERS(atomicAdd, scope)     \
    CPU_RUNTIME_ATOMIC(atomicAdd, scope, float)       \
    CPU_RUNTIME_ATOMIC(atomicAdd, scope, double)      \
    CPU_RUNTIME_ATOMIC(atomicSub, scope, int)         \
    CPU_RUNTIME_ATOMIC(atomicSub, scope, unsigned)    \
    CPU_RUNTIME_ATOMIC_INTEGERS(atomicExch, scope)    \
    CPU_RUNTIME_ATOMIC(atomicExch, scope, float)      \
    CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(atomicMin, scope) \
    CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(atomicMax, scope) \
    CPU_RUNTIME_ATOMIC(atomicInc, scope, unsigned)    \
    CPU_RUNTIME_ATOMIC(atomicDec, scope, unsigned)    \
    CPU_RUNTIME_ATOMIC_CAS(scope, int)                \
    CPU_RUNTIME_ATOMIC_CAS(scope, unsigned)           \
    CPU_RUNTIME_ATOMIC_CAS(scope, unsigned long long) \
    CPU_RUNTIME_ATOMIC_CAS(scope, unsigned short)     \
    CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(atomicAnd, scope) \
    CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(atomicOr, scope)  \
    CPU_RUNTIME_ATOMIC_WITH_LONG_LONG(atomicXor, scope) \
    CPU_RUNTIME_ATOMIC_VECTOR_ADD(scope)

CPU_RUNTIME_ATOMIC_FUNCTIONS()
CPU_RUNTIME_ATOMIC_FUNCTIONS(_block)
CPU_RUNTIME_ATOMIC_FUNCTIONS(_system)

#undef CPU_RUNTIME_ATOMIC
#undef CPU_RUNTIME_ATOMIC_CAS
#undef CPU_RUNTIME_ATOMIC_FUNCTIONS
#undef CPU_RUNTIME_ATOMIC_INTEGERS
#undef CPU_RUNTIME_ATOMIC_WITH_LONG_LONG
#undef CPU_RUNTIME_ATOMIC_VECTOR_ADD

// ---- The atomics that take a memory order and a scope (__nv_atomic_*, CUDA 12.8): the operations
// above, which are sequentially consistent on the whole machine, keep every order and scope.
enum {
    __NV_ATOMIC_RELAXED,
    __NV_ATOMIC_CONSUME,
    __NV_ATOMIC_ACQUIRE,
    __NV_ATOMIC_RELEASE,
    __NV_ATOMIC_ACQ_REL,
    __NV_ATOMIC_SEQ_CST,
};
enum {
    __NV_THREAD_SCOPE_THREAD,
    __NV_THREAD_SCOPE_BLOCK,
    __NV_THREAD_SCOPE_CLUSTER,
    __NV_THREAD_SCOPE_DEVICE,
    __NV_THREAD_SCOPE_SYSTEM,
};

// __nv_atomic_fetch_<name> gives the old value, __nv_atomic_<name> nothing.
#define CPU_RUNTIME_NV_ATOMIC(name, operation)                                                          \
    template <typename T>                                                                             \
    T __nv_atomic_fetch_##name(T* ptr, T val, int, int = __NV_THREAD_SCOPE_SYSTEM) {                  \
        return cpu_runtime::detail::operation(ptr, val);                                              \
    }                                                                                                 \
    template <typename T>                                                                             \
    void __nv_atomic_##name(T* ptr, T val, int, int = __NV_THREAD_SCOPE_SYSTEM) {                     \
        cpu_runtime::detail::operation(ptr, val);                                                     \
    }
CPU_RUNTIME_NV_ATOMIC(add, atomicAdd)
CPU_RUNTIME_NV_ATOMIC(sub, atomicSub)
CPU_RUNTIME_NV_ATOMIC(and, atomicAnd)
CPU_RUNTIME_NV_ATOMIC(or, atomicOr)
CPU_RUNTIME_NV_ATOMIC(xor, atomicXor)
CPU_RUNTIME_NV_ATOMIC(min, atomicMin)
CPU_RUNTIME_NV_ATOMIC(max, atomicMax)
#undef CPU_RUNTIME_NV_ATOMIC

template <typename T>
T __nv_atomic_exchange_n(T* ptr, T val, int, int = __NV_THREAD_SCOPE_SYSTEM) {
    return cpu_runtime::detail::atomicExch(ptr, val);
}
template <typename T>
void __nv_atomic_exchange(T* ptr, T* val, T* ret, int order, int scope = __NV_THREAD_SCOPE_SYSTEM) {
    *ret = __nv_atomic_exchange_n(ptr, *val, order, scope);
}
// true where *ptr held *expected and now holds desired; otherwise *expected receives what it held.
template <typename T>
bool __nv_atomic_compare_exchange_n(T* ptr, T* expected, T desired, bool, int, int,
                                    int = __NV_THREAD_SCOPE_SYSTEM) {
    const T old = cpu_runtime::detail::atomicCAS(ptr, *expected, desired);
    if (std::memcmp(&old, expected, sizeof old) == 0)
        return true;
    *expected = old;
    return false;
}
template <typename T>
bool __nv_atomic_compare_exchange(T* ptr, T* expected, T* desired, bool weak, int success, int failure,
                                  int scope = __NV_THREAD_SCOPE_SYSTEM) {
    return __nv_atomic_compare_exchange_n(ptr, expected, *desired, weak, success, failure, scope);
}
template <typename T>
T __nv_atomic_load_n(T* ptr, int, int = __NV_THREAD_SCOPE_SYSTEM) {
    return cpu_runtime::detail::atomicUpdate(ptr, [](T value) { return value; });
}
template <typename T>
void __nv_atomic_load(T* ptr, T* ret, int order, int scope = __NV_THREAD_SCOPE_SYSTEM) {
    *ret = __nv_atomic_load_n(ptr, order, scope);
}
template <typename T>
void __nv_atomic_store_n(T* ptr, T val, int, int = __NV_THREAD_SCOPE_SYSTEM) {
    cpu_runtime::detail::atomicExch(ptr, val);
}
template <typename T>
void __nv_atomic_store(T* ptr, T* val, int order, int scope = __NV_THREAD_SCOPE_SYSTEM) {
    __nv_atomic_store_n(ptr, *val, order, scope);
}
inline void __nv_atomic_thread_fence(int, int = __NV_THREAD_SCOPE_SYSTEM) { cpu_runtime::detail::threadFence(); }

// Every write before a fence is seen before any write after it, by the block, the device or the
// whole system: one full fence serves all three.
inline void __threadfence_block() { cpu_runtime::detail::threadFence(); }
inline void __threadfence() { cpu_runtime::detail::threadFence(); }
inline void __threadfence_system() { cpu_runtime::detail::threadFence(); }
