// Interprocess handles, answered as a single device answers them: a handle names device memory or
// an interprocess event of this process, and opening it here is refused as the real runtime
// refuses it in the process that made it. Another process cannot reach this one's memory, which is
// its heap, nor its events, so a handle from elsewhere cannot be mapped.
#include "runtime.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>

using namespace cpu_runtime::detail;

namespace {

// What a handle holds: a mark that it is one of this toolkit's, the process that made it and the
// memory or event it names.
struct HandleContents {
    char mark[16];
    std::int64_t process;
    std::uint64_t object;
};
static_assert(sizeof(HandleContents) <= CUDA_IPC_HANDLE_SIZE, "a handle holds its contents");

constexpr char handleMark[16] = "CPU stand-in";

template <typename Handle>
void fillHandle(Handle* handle, const void* object) {
    HandleContents contents{};
    std::memcpy(contents.mark, handleMark, sizeof handleMark);
    contents.process = getpid();
    contents.object = reinterpret_cast<std::uintptr_t>(object);
    std::memset(handle->reserved, 0, sizeof handle->reserved);
    std::memcpy(handle->reserved, &contents, sizeof contents);
}

// Why a handle cannot be opened in this process.
template <typename Handle>
cudaError_t openingRefused(const Handle& handle) {
    HandleContents contents;
    std::memcpy(&contents, handle.reserved, sizeof contents);
    if (std::memcmp(contents.mark, handleMark, sizeof handleMark) != 0)
        return cudaErrorInvalidResourceHandle;
    return contents.process == getpid() ? cudaErrorDeviceUninitialized : cudaErrorMapBufferObjectFailed;
}

constexpr unsigned exportableEvent = cudaEventInterprocess | cudaEventDisableTiming;

}  // namespace

// Device memory of cudaMalloc or a pool.
cudaError_t cudaIpcGetMemHandle(cudaIpcMemHandle_t* handle, void* devPtr) {
    return enterCall([&] {
        const MemoryRange range = findMemory(devPtr);
        if (handle == nullptr || range.size == 0 || range.kind != MemoryKind::device)
            return fail(cudaErrorInvalidValue);
        fillHandle(handle, range.start);
        return cudaSuccess;
    });
}

cudaError_t cudaIpcOpenMemHandle(void** devPtr, cudaIpcMemHandle_t handle, unsigned int flags) {
    return enterCall([&] {
        if (devPtr == nullptr || (flags & ~unsigned(cudaIpcMemLazyEnablePeerAccess)) != 0)
            return fail(cudaErrorInvalidValue);
        *devPtr = nullptr;
        return fail(openingRefused(handle));
    });
}

// No memory is ever opened from a handle.
cudaError_t cudaIpcCloseMemHandle(void*) {
    return enterCall([] { return fail(cudaErrorInvalidValue); });
}

// An event created with cudaEventInterprocess | cudaEventDisableTiming.
cudaError_t cudaIpcGetEventHandle(cudaIpcEventHandle_t* handle, cudaEvent_t event) {
    return enterCall([&] {
        if (handle == nullptr)
            return fail(cudaErrorInvalidValue);
        unsigned flags = 0;
        if (!eventCreationFlags(event, &flags) || (flags & exportableEvent) != exportableEvent)
            return fail(cudaErrorInvalidResourceHandle);
        fillHandle(handle, event);
        return cudaSuccess;
    });
}

cudaError_t cudaIpcOpenEventHandle(cudaEvent_t* event, cudaIpcEventHandle_t handle) {
    return enterCall([&] {
        if (event == nullptr)
            return fail(cudaErrorInvalidValue);
        *event = nullptr;
        return fail(openingRefused(handle));
    });
}
