// The driver API's streams and events, the runtime's own; and the stream memory operations, which
// wait for and write words of memory the device reaches.
#include "driver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <type_traits>

using namespace cpu_runtime::detail;

namespace {

// A driver's callback, called by the runtime's, which takes the runtime's codes. The runtime calls
// it before cudaStreamAddCallback returns, so it may live on the caller's stack.
struct DriverCallback {
    CUstreamCallback callback;
    void* userData;
};

void callDriverCallback(cudaStream_t stream, cudaError_t status, void* userData) {
    const DriverCallback* c = static_cast<const DriverCallback*>(userData);
    c->callback(stream, driverResult(status), c->userData);
}

// Whether `word` meets the condition of a wait's flags, for words of 32 and 64 bits.
template <typename Word>
bool waitIsOver(Word word, Word value, unsigned condition) {
    using Signed = std::make_signed_t<Word>;
    switch (condition) {
    case CU_STREAM_WAIT_VALUE_GEQ: return Signed(word - value) >= 0;
    case CU_STREAM_WAIT_VALUE_EQ: return word == value;
    case CU_STREAM_WAIT_VALUE_AND: return (word & value) != 0;
    default: return Word(~(word | value)) != 0;  // CU_STREAM_WAIT_VALUE_NOR
    }
}

// The word a memory operation names: aligned to its size, in memory the device reaches.
template <typename Word>
std::atomic<Word>* wordAt(CUdeviceptr addr) {
    if (addr % sizeof(Word) != 0 || !deviceContains(address(addr), sizeof(Word)))
        return nullptr;
    return reinterpret_cast<std::atomic<Word>*>(address(addr));
}

// What a memory operation checks first: the driver, its stream, and a kept fault of a kernel.
CUresult checkMemoryOperation(CUstream stream) {
    if (const CUresult r = initialisedFor(true))
        return r;
    if (const cudaError_t refused = callRefusal())
        return driverResult(refused);
    return validStream(stream) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_HANDLE;
}

// A wait runs in the calling thread, since the stream's work before it is done: it lasts until
// another thread writes the word. It polls, yielding, then sleeping a little; with
// CPU_RUNTIME_WATCHDOG it gives up after as many seconds, as a launch does, since a program that
// writes the word itself after queueing the wait would wait for ever.
template <typename Word>
CUresult waitValue(const char* call, CUstream stream, CUdeviceptr addr, Word value, unsigned flags) {
    if (const CUresult r = checkMemoryOperation(stream))
        return r;
    const unsigned condition = flags & ~unsigned(CU_STREAM_WAIT_VALUE_FLUSH);
    std::atomic<Word>* word = wordAt<Word>(addr);
    if (condition > CU_STREAM_WAIT_VALUE_NOR || word == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::seconds limit(watchdogSeconds());
    for (unsigned polls = 0; !waitIsOver(word->load(std::memory_order_acquire), value, condition); ++polls) {
        if (polls < 1000) {
            std::this_thread::yield();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (limit.count() > 0 && std::chrono::steady_clock::now() - start > limit) {
            std::fprintf(stderr,
                         "ERROR: %s: the word at %p still fails the wait's condition after CPU_RUNTIME_WATCHDOG=%u "
                         "seconds: a stream's work runs in the thread that queues it, so only another thread can "
                         "write the word (CUDA_ERROR_TIMEOUT)\n",
                         call, address(addr), watchdogSeconds());
            return CUDA_ERROR_TIMEOUT;
        }
    }
    return CUDA_SUCCESS;
}

template <typename Word>
CUresult writeValue(CUstream stream, CUdeviceptr addr, Word value, unsigned flags) {
    if (const CUresult r = checkMemoryOperation(stream))
        return r;
    std::atomic<Word>* word = wordAt<Word>(addr);
    if ((flags & ~unsigned(CU_STREAM_WRITE_VALUE_NO_MEMORY_BARRIER)) != 0 || word == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    word->store(value, std::memory_order_release);
    return CUDA_SUCCESS;
}

// One operation of a batch; flushes and barriers have nothing to wait for, as every write is seen.
CUresult memoryOperation(CUstream stream, const CUstreamBatchMemOpParams& op) {
    const char* call = "cuStreamBatchMemOp";
    switch (op.operation) {
    case CU_STREAM_MEM_OP_WAIT_VALUE_32:
        return waitValue(call, stream, op.waitValue.address, op.waitValue.value, op.waitValue.flags);
    case CU_STREAM_MEM_OP_WAIT_VALUE_64:
        return waitValue(call, stream, op.waitValue.address, cuuint64_t(op.waitValue.value64), op.waitValue.flags);
    case CU_STREAM_MEM_OP_WRITE_VALUE_32:
        return writeValue(stream, op.writeValue.address, op.writeValue.value, op.writeValue.flags);
    case CU_STREAM_MEM_OP_WRITE_VALUE_64:
        return writeValue(stream, op.writeValue.address, cuuint64_t(op.writeValue.value64), op.writeValue.flags);
    case CU_STREAM_MEM_OP_FLUSH_REMOTE_WRITES:
    case CU_STREAM_MEM_OP_BARRIER: return checkMemoryOperation(stream);
    default: return CUDA_ERROR_INVALID_VALUE;
    }
}

}  // namespace

extern "C" {

CUresult cuStreamCreate(CUstream* phStream, unsigned int Flags) {
    return inContext([&] { return cudaStreamCreateWithFlags(phStream, Flags); });
}

CUresult cuStreamDestroy_v2(CUstream hStream) {
    return inContext([&] { return cudaStreamDestroy(hStream); });
}

CUresult cuStreamSynchronize(CUstream hStream) {
    return inContext([&] { return cudaStreamSynchronize(hStream); });
}

CUresult cuStreamQuery(CUstream hStream) {
    return inContext([&] { return cudaStreamQuery(hStream); });
}

CUresult cuStreamWaitEvent(CUstream hStream, CUevent hEvent, unsigned int Flags) {
    return inContext([&] { return cudaStreamWaitEvent(hStream, hEvent, Flags); });
}

CUresult cuStreamCreateWithPriority(CUstream* phStream, unsigned int flags, int priority) {
    return inContext([&] { return cudaStreamCreateWithPriority(phStream, flags, priority); });
}

CUresult cuStreamGetFlags(CUstream hStream, unsigned int* flags) {
    return inContext([&] { return cudaStreamGetFlags(hStream, flags); });
}

CUresult cuStreamGetPriority(CUstream hStream, int* priority) {
    return inContext([&] { return cudaStreamGetPriority(hStream, priority); });
}

CUresult cuStreamGetId(CUstream hStream, unsigned long long* streamId) {
    return inContext([&] { return cudaStreamGetId(hStream, streamId); });
}

CUresult cuStreamGetDevice(CUstream hStream, CUdevice* device) {
    return inContext([&] { return cudaStreamGetDevice(hStream, device); });
}

CUresult cuStreamGetCtx(CUstream hStream, CUcontext* pctx) {
    return inContext([&] {
        if (pctx == nullptr)
            return cudaErrorInvalidValue;
        if (!validStream(hStream))
            return cudaErrorInvalidResourceHandle;
        *pctx = primaryContext();
        return cudaSuccess;
    });
}

// No stream belongs to a green context, which partitions a GPU's multiprocessors.
CUresult cuStreamGetCtx_v2(CUstream hStream, CUcontext* pCtx, CUgreenCtx* pGreenCtx) {
    if (const CUresult r = cuStreamGetCtx(hStream, pCtx))
        return r;
    if (pGreenCtx == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *pGreenCtx = nullptr;
    return CUDA_SUCCESS;
}

CUresult cuStreamAddCallback(CUstream hStream, CUstreamCallback callback, void* userData, unsigned int flags) {
    return inContext([&] {
        if (callback == nullptr)
            return cudaErrorInvalidValue;
        DriverCallback call{callback, userData};
        return cudaStreamAddCallback(hStream, &callDriverCallback, &call, flags);
    });
}

CUresult cuEventCreate(CUevent* phEvent, unsigned int Flags) {
    return inContext([&] { return cudaEventCreateWithFlags(phEvent, Flags); });
}

CUresult cuEventRecord(CUevent hEvent, CUstream hStream) {
    return inContext([&] { return cudaEventRecord(hEvent, hStream); });
}

CUresult cuEventRecordWithFlags(CUevent hEvent, CUstream hStream, unsigned int flags) {
    return inContext([&] { return cudaEventRecordWithFlags(hEvent, hStream, flags); });
}

CUresult cuEventQuery(CUevent hEvent) {
    return inContext([&] { return cudaEventQuery(hEvent); });
}

CUresult cuEventSynchronize(CUevent hEvent) {
    return inContext([&] { return cudaEventSynchronize(hEvent); });
}

CUresult cuEventElapsedTime_v2(float* pMilliseconds, CUevent hStart, CUevent hEnd) {
    return inContext([&] { return cudaEventElapsedTime(pMilliseconds, hStart, hEnd); });
}

CUresult cuEventDestroy_v2(CUevent hEvent) {
    return inContext([&] { return cudaEventDestroy(hEvent); });
}

// ---- The stream memory operations

CUresult cuStreamWaitValue32_v2(CUstream stream, CUdeviceptr addr, cuuint32_t value, unsigned int flags) {
    return waitValue("cuStreamWaitValue32", stream, addr, value, flags);
}

CUresult cuStreamWaitValue64_v2(CUstream stream, CUdeviceptr addr, cuuint64_t value, unsigned int flags) {
    return waitValue("cuStreamWaitValue64", stream, addr, value, flags);
}

CUresult cuStreamWriteValue32_v2(CUstream stream, CUdeviceptr addr, cuuint32_t value, unsigned int flags) {
    return writeValue(stream, addr, value, flags);
}

CUresult cuStreamWriteValue64_v2(CUstream stream, CUdeviceptr addr, cuuint64_t value, unsigned int flags) {
    return writeValue(stream, addr, value, flags);
}

// The operations in their order; the first that fails ends the batch.
CUresult cuStreamBatchMemOp_v2(CUstream stream, unsigned int count, CUstreamBatchMemOpParams* paramArray,
                               unsigned int flags) {
    if (const CUresult r = checkMemoryOperation(stream))
        return r;
    if (flags != 0 || (count > 0 && paramArray == nullptr))
        return CUDA_ERROR_INVALID_VALUE;
    for (unsigned i = 0; i < count; ++i)
        if (const CUresult r = memoryOperation(stream, paramArray[i]))
            return r;
    return CUDA_SUCCESS;
}

}  // extern "C"
