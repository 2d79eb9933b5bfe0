// Page-locked host memory: allocated here or registered by the program. The device shares the
// host's address space, so such memory is mapped as it is, and kernels may use it.
#include "runtime.h"

using namespace cpu_runtime::detail;

namespace {

constexpr unsigned hostAllocFlags = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
constexpr unsigned hostRegisterFlags =
    cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;

bool isPageLocked(MemoryKind kind) { return kind == MemoryKind::host || kind == MemoryKind::registered; }

}  // namespace

cudaError_t cudaHostAlloc(void** pHost, std::size_t size, unsigned int flags) {
    return enterCall([&] {
        if ((flags & ~hostAllocFlags) != 0)
            return fail(cudaErrorInvalidValue);
        return allocateMemory(pHost, size, MemoryKind::host, flags);
    });
}

cudaError_t cudaMallocHost(void** ptr, std::size_t size) { return cudaHostAlloc(ptr, size, cudaHostAllocDefault); }

cudaError_t cudaFreeHost(void* ptr) {
    return enterCall([&] {
        if (ptr == nullptr)
            return cudaSuccess;
        return releaseMemory(ptr, MemoryKind::host) ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaHostRegister(void* ptr, std::size_t size, unsigned int flags) {
    return enterCall([&] {
        if (ptr == nullptr || size == 0 || (flags & ~hostRegisterFlags) != 0)
            return fail(cudaErrorInvalidValue);
        return registerHostMemory(ptr, size) ? cudaSuccess : fail(cudaErrorHostMemoryAlreadyRegistered);
    });
}

cudaError_t cudaHostUnregister(void* ptr) {
    return enterCall([&] {
        return releaseMemory(ptr, MemoryKind::registered) ? cudaSuccess : fail(cudaErrorHostMemoryNotRegistered);
    });
}

// The flags that cudaHostAlloc was given for the allocation that holds `pHost`.
cudaError_t cudaHostGetFlags(unsigned int* pFlags, void* pHost) {
    return enterCall([&] {
        const MemoryRange range = findMemory(pHost);
        if (pFlags == nullptr || range.size == 0 || range.kind != MemoryKind::host)
            return fail(cudaErrorInvalidValue);
        *pFlags = range.flags;
        return cudaSuccess;
    });
}

// Host and device address of mapped memory are the same.
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags) {
    return enterCall([&] {
        if (pDevice == nullptr || flags != 0)
            return fail(cudaErrorInvalidValue);
        *pDevice = nullptr;
        const MemoryRange range = findMemory(pHost);
        if (range.size == 0 || !isPageLocked(range.kind))
            return fail(cudaErrorInvalidValue);
        *pDevice = pHost;
        return cudaSuccess;
    });
}

// As the real runtime answers under unified addressing: memory it does not know is unregistered
// host memory, not an error.
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr) {
    return enterCall([&] {
        if (attributes == nullptr)
            return fail(cudaErrorInvalidValue);
        const MemoryRange range = findMemory(ptr);
        void* p = const_cast<void*>(ptr);
        // The reserved fields stay zero.
        *attributes = cudaPointerAttributes{};
        attributes->type = cudaMemoryTypeUnregistered;
        attributes->device = cudaInvalidDeviceId;
        if (range.size == 0)
            return cudaSuccess;
        attributes->device = 0;
        attributes->devicePointer = p;
        switch (range.kind) {
        case MemoryKind::device:
        case MemoryKind::mapped: attributes->type = cudaMemoryTypeDevice; break;
        case MemoryKind::managed: attributes->type = cudaMemoryTypeManaged; attributes->hostPointer = p; break;
        case MemoryKind::host:
        case MemoryKind::registered: attributes->type = cudaMemoryTypeHost; attributes->hostPointer = p; break;
        }
        return cudaSuccess;
    });
}
