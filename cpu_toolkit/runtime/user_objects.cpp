// User objects: an object and its destructor, which runs when the last reference to it goes,
// whether the program's own or a graph's or an instance's.
#include "graphs.h"

using namespace cpu_runtime::detail;

struct CUuserObject_st {
    void* ptr;
    cudaHostFn_t destroy;
    std::atomic<unsigned> references;
};

namespace {

void retainObject(cudaUserObject_t object, unsigned count) {
    object->references.fetch_add(count, std::memory_order_relaxed);
}

void releaseObject(cudaUserObject_t object, unsigned count) {
    if (object->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
        object->destroy(object->ptr);
        delete object;
    }
}

}  // namespace

namespace cpu_runtime {
namespace detail {

UserObjectReferences::UserObjectReferences(const UserObjectReferences& other) : counts_(other.counts_) {
    for (const auto& [object, count] : counts_)
        retainObject(object, count);
}

UserObjectReferences::~UserObjectReferences() {
    for (const auto& [object, count] : counts_)
        releaseObject(object, count);
}

// References moved from the caller are not taken again.
void UserObjectReferences::retain(cudaUserObject_t object, unsigned count, bool move) {
    if (!move)
        retainObject(object, count);
    counts_[object] += count;
}

bool UserObjectReferences::release(cudaUserObject_t object, unsigned count) {
    const auto found = counts_.find(object);
    if (found == counts_.end() || found->second < count)
        return false;
    if ((found->second -= count) == 0)
        counts_.erase(found);
    releaseObject(object, count);
    return true;
}

}  // namespace detail
}  // namespace cpu_runtime

// The destructor is called on the thread that lets the last reference go; it must not call the
// runtime, as on a GPU, where it runs on a thread of the driver's.
cudaError_t cudaUserObjectCreate(cudaUserObject_t* object_out, void* ptr, cudaHostFn_t destroy,
                                 unsigned int initialRefcount, unsigned int flags) {
    return enterCall([&] {
        if (object_out == nullptr || destroy == nullptr || initialRefcount == 0 ||
            flags != cudaUserObjectNoDestructorSync)
            return fail(cudaErrorInvalidValue);
        *object_out = new CUuserObject_st{ptr, destroy, {initialRefcount}};
        return cudaSuccess;
    });
}

cudaError_t cudaUserObjectRetain(cudaUserObject_t object, unsigned int count) {
    return enterCall([&] {
        if (object == nullptr || count == 0)
            return fail(cudaErrorInvalidValue);
        retainObject(object, count);
        return cudaSuccess;
    });
}

cudaError_t cudaUserObjectRelease(cudaUserObject_t object, unsigned int count) {
    return enterCall([&] {
        if (object == nullptr || count == 0)
            return fail(cudaErrorInvalidValue);
        releaseObject(object, count);
        return cudaSuccess;
    });
}

cudaError_t cudaGraphRetainUserObject(cudaGraph_t graph, cudaUserObject_t object, unsigned int count,
                                      unsigned int flags) {
    return enterCall([&] {
        if (graph == nullptr || object == nullptr || count == 0 || (flags & ~unsigned(cudaGraphUserObjectMove)) != 0)
            return fail(cudaErrorInvalidValue);
        graph->userObjects.retain(object, count, flags == cudaGraphUserObjectMove);
        return cudaSuccess;
    });
}

// A graph lets go of references it holds only.
cudaError_t cudaGraphReleaseUserObject(cudaGraph_t graph, cudaUserObject_t object, unsigned int count) {
    return enterCall([&] {
        if (graph == nullptr || object == nullptr || count == 0)
            return fail(cudaErrorInvalidValue);
        return graph->userObjects.release(object, count) ? cudaSuccess : fail(cudaErrorInvalidValue);
    });
}
