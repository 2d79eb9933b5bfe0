// Conditional nodes: an if, while or switch over bodies of their own, by the value of a handle
// that device code sets with cudaGraphSetConditional while the graph runs.
#include "graphs.h"

#include <algorithm>
#include <cstdint>

using namespace cpu_runtime::detail;

namespace {

const ConditionalValue* valueOf(cudaGraphConditionalHandle handle) {
    return reinterpret_cast<const ConditionalValue*>(static_cast<std::uintptr_t>(handle));
}

bool validBodyCount(cudaGraphConditionalNodeType type, unsigned size) {
    switch (type) {
    case cudaGraphCondTypeIf:
        return size == 1 || size == 2;
    case cudaGraphCondTypeWhile:
        return size == 1;
    case cudaGraphCondTypeSwitch:
        return size >= 1;
    }
    return false;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// A node reads a handle made for its own graph.
cudaError_t conditionalWork(cudaGraph_t graph, cudaConditionalNodeParams* params, ConditionalWork* work) {
    if (params == nullptr || !validBodyCount(params->type, params->size))
        return fail(cudaErrorInvalidValue);
    const auto& handles = graph->conditionalHandles;
    const auto handle =
        std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h.get() == valueOf(params->handle); });
    if (handle == handles.end())
        return fail(cudaErrorInvalidValue);
    *work = ConditionalWork{*handle, params->type, {}, {}};
    for (unsigned i = 0; i < params->size; ++i) {
        work->bodies.push_back(std::make_shared<CUgraph_st>());
        work->bodyHandles.push_back(work->bodies.back().get());
    }
    params->phGraph_out = work->bodyHandles.data();  // moving the work keeps the array where it is
    return cudaSuccess;
}

cudaError_t runConditional(const ConditionalWork& work) {
    const auto value = [&] { return work.handle->value.load(std::memory_order_relaxed); };
    switch (work.type) {
    case cudaGraphCondTypeIf:
        if (value() != 0)
            return runGraph(*work.bodies[0]);
        return work.bodies.size() == 2 ? runGraph(*work.bodies[1]) : cudaSuccess;
    case cudaGraphCondTypeWhile:
        while (value() != 0)
            if (const cudaError_t error = runGraph(*work.bodies[0]))
                return error;
        return cudaSuccess;
    case cudaGraphCondTypeSwitch: {
        const unsigned body = value();
        return body < work.bodies.size() ? runGraph(*work.bodies[body]) : cudaSuccess;
    }
    }
    return fail(cudaErrorInvalidValue);
}

void assignDefaultValues(const CUgraph_st& graph) {
    for (const auto& handle : graph.conditionalHandles)
        if (handle->assignDefault)
            handle->value.store(handle->defaultValue, std::memory_order_relaxed);
    for (const auto& node : graph.nodes)
        for (const CUgraph_st* inner : innerGraphs(node->work))
            assignDefaultValues(*inner);
}

}  // namespace detail
}  // namespace cpu_runtime

// The handle starts with its default value, also when launches do not assign it.
cudaError_t cudaGraphConditionalHandleCreate(cudaGraphConditionalHandle* pHandle_out, cudaGraph_t graph,
                                             unsigned int defaultLaunchValue, unsigned int flags) {
    return enterCall([&] {
        if (pHandle_out == nullptr || graph == nullptr || (flags & ~unsigned(cudaGraphCondAssignDefault)) != 0)
            return fail(cudaErrorInvalidValue);
        const bool assignDefault = (flags & cudaGraphCondAssignDefault) != 0;
        graph->conditionalHandles.push_back(std::shared_ptr<ConditionalValue>(
            new ConditionalValue{{defaultLaunchValue}, defaultLaunchValue, assignDefault}));
        *pHandle_out = reinterpret_cast<std::uintptr_t>(graph->conditionalHandles.back().get());
        return cudaSuccess;
    });
}

// Concurrent calls race on a GPU; here the last store wins.
void cudaGraphSetConditional(cudaGraphConditionalHandle handle, unsigned int value) {
    auto* target = const_cast<ConditionalValue*>(valueOf(handle));
    target->value.store(value, std::memory_order_relaxed);
}
