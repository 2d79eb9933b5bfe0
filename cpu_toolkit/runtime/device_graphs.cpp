// Graphs launched and updated from the device: a kernel of a running graph launches an instance
// made for device launch into a cudaStreamGraph* stream, or changes a device-updatable kernel
// node of an instance, which the node's next run takes. Every launch of an instance is a run,
// which its kernels' workers know (runtime.h); a graph launched beside it (fire and forget, or as
// a sibling) runs when the launching kernel has ended, before the launching graph goes on, and a
// tail launch after the launching graph has ended, before the tail launches queued earlier: the
// order the programming guide gives, with each graph's work done one after another.
#include "blocks.h"
#include "graphs.h"

#include <algorithm>
#include <deque>

using namespace cpu_runtime::detail;

struct cpu_runtime::detail::DeviceGraphRun {
    cudaGraphExec_t exec;
    DeviceGraphRun* parent;  // the run whose kernel launched this one beside it, or null
    std::mutex mutex;        // workers of the run's kernels launch at once
    std::vector<cudaGraphExec_t> beside;
    std::vector<cudaGraphExec_t> tail;
};

namespace {

thread_local DeviceGraphRun* threadGraphRun = nullptr;

// An instance may not be launched beside itself, nor beside a run that it launched.
bool running(const DeviceGraphRun* run, cudaGraphExec_t exec) {
    for (; run != nullptr; run = run->parent)
        if (run->exec == exec)
            return true;
    return false;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

DeviceGraphRun* currentGraphRun() { return threadGraphRun; }

GraphRunScope::GraphRunScope(DeviceGraphRun* run) : previous_(threadGraphRun) { threadGraphRun = run; }

GraphRunScope::~GraphRunScope() { threadGraphRun = previous_; }

// The instance and its tail launches, one after another; a run's failure ends them.
cudaError_t runLaunch(cudaGraphExec_t exec) {
    std::deque<cudaGraphExec_t> pending{exec};
    while (!pending.empty()) {
        DeviceGraphRun run{pending.front(), currentGraphRun(), {}, {}, {}};
        pending.pop_front();
        {
            std::lock_guard<std::mutex> lock(run.exec->running);
            const GraphRunScope scope(&run);
            assignDefaultValues(*run.exec->graph);
            if (const cudaError_t error = runGraph(*run.exec->graph))
                return error;
        }
        pending.insert(pending.begin(), run.tail.begin(), run.tail.end());
    }
    return cudaSuccess;
}

bool deviceLaunchStream(cudaStream_t stream) {
    return stream == cudaStreamGraphTailLaunch || stream == cudaStreamGraphFireAndForget ||
           stream == cudaStreamGraphFireAndForgetAsSibling;
}

// From device code of a running graph only, of an instance made for it. Its refusal is the GPU
// thread's to see, not the last error of the thread that runs the block.
cudaError_t launchFromDevice(cudaGraphExec_t exec, cudaStream_t stream) {
    DeviceGraphRun* run = currentGraphRun();
    if (!insideGpuThread())
        return fail(cudaErrorInvalidValue);
    if (run == nullptr || (exec->flags & cudaGraphInstantiateFlagDeviceLaunch) == 0)
        return cudaErrorInvalidValue;
    DeviceGraphRun* launcher = stream == cudaStreamGraphFireAndForgetAsSibling && run->parent ? run->parent : run;
    if (stream != cudaStreamGraphTailLaunch && running(launcher, exec))
        return cudaErrorInvalidValue;
    std::lock_guard<std::mutex> lock(run->mutex);
    (stream == cudaStreamGraphTailLaunch ? run->tail : run->beside).push_back(exec);
    return cudaSuccess;
}

cudaError_t runLaunchedBeside() {
    DeviceGraphRun* run = currentGraphRun();
    if (run == nullptr)
        return cudaSuccess;
    std::vector<cudaGraphExec_t> launched;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        launched.swap(run->beside);
    }
    for (const cudaGraphExec_t exec : launched)
        if (const cudaError_t error = runLaunch(exec))
            return error;
    return cudaSuccess;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// A change to the instance's node that `handle` names; device code sees the refusal (or the kept
// error of a faulted kernel), which is no last error of the thread that runs its block.
template <typename Change>
cudaError_t updateNode(cudaGraphDeviceNode_t handle, Change change) {
    if (const cudaError_t refused = callRefusal())
        return refused;
    if (handle == nullptr)
        return cudaErrorInvalidValue;
    std::lock_guard<std::mutex> lock(handle->mutex);
    if (handle->node == nullptr)
        return cudaErrorInvalidValue;  // its graph has no instance
    return change(*handle->node, std::get<KernelWork>(handle->node->work)) ? cudaSuccess : cudaErrorInvalidValue;
}

}  // namespace

cudaError_t cudaGraphKernelNodeSetParam(cudaGraphDeviceNode_t node, size_t offset, const void* value, size_t size) {
    return updateNode(node, [&](CUgraphNode_st&, KernelWork& kernel) {
        return value != nullptr && writeArguments(kernel, offset, value, size);
    });
}

cudaError_t cudaGraphKernelNodeSetEnabled(cudaGraphDeviceNode_t node, bool enable) {
    return updateNode(node, [&](CUgraphNode_st& instance, KernelWork&) {
        instance.enabled = enable;
        return true;
    });
}

cudaError_t cudaGraphKernelNodeSetGridDim(cudaGraphDeviceNode_t node, dim3 gridDim) {
    return updateNode(node, [&](CUgraphNode_st&, KernelWork& kernel) {
        kernel.params.gridDim = gridDim;
        return true;
    });
}

// The updates one after another; the first refused ends them.
cudaError_t cudaGraphKernelNodeUpdatesApply(const cudaGraphKernelNodeUpdate* updates, size_t updateCount) {
    if (const cudaError_t refused = callRefusal())
        return refused;
    if (updates == nullptr && updateCount != 0)
        return cudaErrorInvalidValue;
    for (std::size_t i = 0; i < updateCount; ++i) {
        const cudaGraphKernelNodeUpdate& u = updates[i];
        cudaError_t error = cudaErrorInvalidValue;
        if (u.field == cudaGraphKernelNodeFieldGridDim)
            error = cudaGraphKernelNodeSetGridDim(u.node, u.updateData.gridDim);
        else if (u.field == cudaGraphKernelNodeFieldParam)
            error = cudaGraphKernelNodeSetParam(u.node, u.updateData.param.offset, u.updateData.param.pValue,
                                                u.updateData.param.size);
        else if (u.field == cudaGraphKernelNodeFieldEnabled)
            error = cudaGraphKernelNodeSetEnabled(u.node, u.updateData.isEnabled != 0);
        if (error != cudaSuccess)
            return error;
    }
    return cudaSuccess;
}

cudaGraphExec_t cudaGetCurrentGraphExec(void) {
    const DeviceGraphRun* run = currentGraphRun();
    if (run == nullptr || !insideGpuThread() || (run->exec->flags & cudaGraphInstantiateFlagDeviceLaunch) == 0)
        return nullptr;
    return run->exec;
}
