// Memory nodes: an allocation node's memory is reserved in the device's memory when the node is
// added, so that its address is known then and the same at every launch; the node's run and a
// free (a free node, cudaFree or cudaFreeAsync) mark it in use and free again. The reservation
// goes with the last graph or instance that holds the node.
#include "graphs.h"

#include <algorithm>
#include <unordered_map>

using namespace cpu_runtime::detail;

struct cpu_runtime::detail::GraphAllocation {
    void* address;
    std::size_t bytes;
    bool inUse = false;  // between a run of its node and its free
    ~GraphAllocation();
};

namespace {

struct GraphMemory {
    std::mutex mutex;
    std::unordered_map<const void*, GraphAllocation*> allocations;  // by address
    unsigned long long used = 0, usedHigh = 0, reserved = 0, reservedHigh = 0;
};

GraphMemory& graphMemory() {
    static GraphMemory memory;
    return memory;
}

// Callers hold the mutex.
cudaError_t markFree(GraphMemory& memory, GraphAllocation& allocation) {
    if (!allocation.inUse)
        return fail(cudaErrorInvalidValue);  // freed twice
    allocation.inUse = false;
    memory.used -= allocation.bytes;
    return cudaSuccess;
}

bool isGraphAllocation(const void* p) {
    GraphMemory& memory = graphMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    return memory.allocations.count(p) != 0;
}

// Memory of the one device, pinned, which every device reaches.
bool validAllocation(const cudaMemAllocNodeParams& p) {
    const cudaMemPoolProps& pool = p.poolProps;
    const bool onDevice = pool.location.type == cudaMemLocationTypeDevice && pool.location.id == 0;
    const bool accessible = std::all_of(
        p.accessDescs, p.accessDescs + p.accessDescCount,
        [](const cudaMemAccessDesc& d) { return d.location.type == cudaMemLocationTypeDevice && d.location.id == 0; });
    return p.bytesize != 0 && pool.allocType == cudaMemAllocationTypePinned && onDevice &&
           pool.handleTypes == cudaMemHandleTypeNone && (p.accessDescs != nullptr || p.accessDescCount == 0) &&
           accessible;
}

// The parameters of an allocation of `bytes` of the device's memory, as a capture makes one.
cudaMemAllocNodeParams deviceAllocation(std::size_t bytes) {
    cudaMemAllocNodeParams p{};
    p.poolProps.allocType = cudaMemAllocationTypePinned;
    p.poolProps.location = {cudaMemLocationTypeDevice, 0};
    p.bytesize = bytes;
    return p;
}

cudaError_t reserve(std::size_t bytes, std::shared_ptr<GraphAllocation>* allocation) {
    void* address = nullptr;
    if (const cudaError_t error = allocateMemory(&address, bytes, MemoryKind::device))
        return error;
    GraphMemory& memory = graphMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    allocation->reset(new GraphAllocation{address, bytes});
    memory.allocations[address] = allocation->get();
    memory.reserved += bytes;
    memory.reservedHigh = std::max(memory.reservedHigh, memory.reserved);
    return cudaSuccess;
}

}  // namespace

cpu_runtime::detail::GraphAllocation::~GraphAllocation() {
    GraphMemory& memory = graphMemory();
    {
        std::lock_guard<std::mutex> lock(memory.mutex);
        memory.allocations.erase(address);
        memory.reserved -= bytes;
        if (inUse)
            memory.used -= bytes;
    }
    releaseMemory(address, MemoryKind::device);
}

namespace cpu_runtime {
namespace detail {

// An allocation still in use from the last launch cannot be made again.
cudaError_t runMemAlloc(const MemAllocWork& work) {
    GraphMemory& memory = graphMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    GraphAllocation& allocation = *work.allocation;
    if (allocation.inUse)
        return fail(cudaErrorInvalidValue);
    allocation.inUse = true;
    memory.used += allocation.bytes;
    memory.usedHigh = std::max(memory.usedHigh, memory.used);
    return cudaSuccess;
}

cudaError_t runMemFree(const MemFreeWork& work) {
    GraphMemory& memory = graphMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    const auto found = memory.allocations.find(work.dptr);
    return found == memory.allocations.end() ? fail(cudaErrorInvalidValue) : markFree(memory, *found->second);
}

bool freeGraphAllocation(void* p, cudaError_t* result) {
    GraphMemory& memory = graphMemory();
    std::lock_guard<std::mutex> lock(memory.mutex);
    const auto found = memory.allocations.find(p);
    if (found == memory.allocations.end())
        return false;
    *result = markFree(memory, *found->second);
    return true;
}

bool captureAllocation(cudaStream_t stream, std::size_t size, void** ptr, cudaError_t* result) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0 || !isCapturing(stream))
        return false;
    MemAllocWork work{deviceAllocation(size), nullptr};
    *result = size == 0 ? fail(cudaErrorInvalidValue) : reserve(size, &work.allocation);
    if (*result != cudaSuccess)
        return true;
    *ptr = work.params.dptr = work.allocation->address;
    return captureWork(stream, std::move(work), result);
}

bool captureFree(cudaStream_t stream, void* ptr, cudaError_t* result) {
    if (capturesUnderWay.load(std::memory_order_relaxed) == 0 || !isCapturing(stream))
        return false;
    if (!isGraphAllocation(ptr)) {
        *result = fail(cudaErrorInvalidValue);
        return true;
    }
    return captureWork(stream, MemFreeWork{ptr}, result);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                     const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                     cudaMemAllocNodeParams* nodeParams) {
    return enterCall([&] {
        if (nodeParams == nullptr || !validAllocation(*nodeParams))
            return fail(cudaErrorInvalidValue);
        MemAllocWork work{*nodeParams, nullptr};
        work.params.accessDescs = nullptr;
        work.params.accessDescCount = 0;
        if (const cudaError_t error = reserve(nodeParams->bytesize, &work.allocation))
            return error;
        work.params.dptr = work.allocation->address;
        if (const cudaError_t error = addChecked(pGraphNode, graph, pDependencies, numDependencies, work))
            return error;
        nodeParams->dptr = work.params.dptr;
        return cudaSuccess;
    });
}

cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, cudaMemAllocNodeParams* params_out) {
    return enterCall([&] {
        const MemAllocWork* work = workOf<MemAllocWork>(node);
        if (work == nullptr || params_out == nullptr)
            return fail(cudaErrorInvalidValue);
        *params_out = work->params;
        return cudaSuccess;
    });
}

// What a free node frees is a graph's allocation.
cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                    const cudaGraphNode_t* pDependencies, size_t numDependencies, void* dptr) {
    return enterCall([&] {
        if (!isGraphAllocation(dptr))
            return fail(cudaErrorInvalidValue);
        return addChecked(pGraphNode, graph, pDependencies, numDependencies, MemFreeWork{dptr});
    });
}

cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* dptr_out) {
    return enterCall([&] {
        const MemFreeWork* work = workOf<MemFreeWork>(node);
        if (work == nullptr || dptr_out == nullptr)
            return fail(cudaErrorInvalidValue);
        *static_cast<void**>(dptr_out) = work->dptr;
        return cudaSuccess;
    });
}

// Reservations are the graphs' own, so there is nothing unused to give back.
cudaError_t cudaDeviceGraphMemTrim(int device) {
    return enterCall([&] { return device == 0 ? cudaSuccess : fail(cudaErrorInvalidDevice); });
}

// The values are unsigned 64-bit numbers of bytes.
cudaError_t cudaDeviceGetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value) {
    return enterCall([&] {
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        if (value == nullptr)
            return fail(cudaErrorInvalidValue);
        GraphMemory& memory = graphMemory();
        std::lock_guard<std::mutex> lock(memory.mutex);
        const unsigned long long values[] = {memory.used, memory.usedHigh, memory.reserved, memory.reservedHigh};
        if (unsigned(attr) >= std::size(values))
            return fail(cudaErrorInvalidValue);
        *static_cast<unsigned long long*>(value) = values[attr];
        return cudaSuccess;
    });
}

// Only the high watermarks are set, and only to zero, which makes them the current values.
cudaError_t cudaDeviceSetGraphMemAttribute(int device, cudaGraphMemAttributeType attr, void* value) {
    return enterCall([&] {
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        if (value == nullptr || *static_cast<const unsigned long long*>(value) != 0)
            return fail(cudaErrorInvalidValue);
        GraphMemory& memory = graphMemory();
        std::lock_guard<std::mutex> lock(memory.mutex);
        if (attr == cudaGraphMemAttrUsedMemHigh)
            memory.usedHigh = memory.used;
        else if (attr == cudaGraphMemAttrReservedMemHigh)
            memory.reservedHigh = memory.reserved;
        else
            return fail(cudaErrorInvalidValue);
        return cudaSuccess;
    });
}
