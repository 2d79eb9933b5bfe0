// The CPU runtime's implementation: device memory on the heap, the calling thread's last
// error, fault injection for tests, and the worker pool that runs kernel launches.
#include "cuda_runtime.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

thread_local cudaError_t lastError = cudaSuccess;

cudaError_t fail(cudaError_t error) {
    lastError = error;
    return error;
}

// ---- Settings from the environment. CPU_RUNTIME_FAIL=<operation>:<n> fails the n-th call of one
// operation, for testing error paths.

enum class Operation { malloc, memcpy, launch, synchronize, none };

struct FaultPlan {
    Operation operation = Operation::none;
    long callNumber = 0;
};

FaultPlan readFaultPlan() {
    const char* text = std::getenv("CPU_RUNTIME_FAIL");
    if (text == nullptr || *text == '\0')
        return {};
    const std::string spec(text);
    const std::size_t colon = spec.find(':');
    const std::string name = spec.substr(0, colon);
    const struct {
        const char* name;
        Operation operation;
    } operations[] = {{"malloc", Operation::malloc},
                      {"memcpy", Operation::memcpy},
                      {"launch", Operation::launch},
                      {"synchronize", Operation::synchronize}};
    FaultPlan plan;
    for (const auto& op : operations)
        if (name == op.name)
            plan.operation = op.operation;
    char* end = nullptr;
    if (colon != std::string::npos)
        plan.callNumber = std::strtol(spec.c_str() + colon + 1, &end, 10);
    if (plan.operation == Operation::none || end == nullptr || *end != '\0' || plan.callNumber < 1) {
        std::fprintf(stderr,
                     "ERROR: CPU_RUNTIME_FAIL=%s is not <operation>:<n> with operation malloc, memcpy, "
                     "launch or synchronize and n from 1\n",
                     text);
        std::exit(1);
    }
    return plan;
}

// CPU_RUNTIME_THREADS sets the number of threads that run blocks, the caller's included; by
// default one per processor this process may run on (taskset and containers limit that).
unsigned threadCount() {
    constexpr std::size_t maxDigits = 4;
    constexpr long maxThreads = 1024;
    const char* text = std::getenv("CPU_RUNTIME_THREADS");
    if (text != nullptr && *text != '\0') {
        const std::string value(text);
        const bool whole = value.size() <= maxDigits && std::all_of(value.begin(), value.end(), [](char c) {
                               return std::isdigit(static_cast<unsigned char>(c)) != 0;
                           });
        const long requested = whole ? std::stol(value) : 0;
        if (requested < 1 || requested > maxThreads) {
            std::fprintf(stderr, "ERROR: CPU_RUNTIME_THREADS=%s is not a whole number from 1 to %ld\n", text,
                         maxThreads);
            std::exit(1);
        }
        return unsigned(requested);
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return unsigned(std::max(1, CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Both variables are read, and refused when malformed, at the runtime's first call.
struct Settings {
    FaultPlan faults = readFaultPlan();
    unsigned threads = threadCount();
};

const Settings& settings() {
    static const Settings read;
    return read;
}

// Counts a call of `operation`; true when this call is the one to fail.
bool injectedFault(Operation operation) {
    const FaultPlan& plan = settings().faults;
    static std::atomic<long> calls[4];
    const long n = ++calls[int(operation)];
    return plan.operation == operation && plan.callNumber == n;
}

// ---- Device memory: ordinary heap blocks, registered so that pointers can be checked.
//
// A freed block is kept for the next allocation of the same size, as GPU runtimes' caching
// allocators do: a program that allocates the same buffers for every pass then maps no fresh
// pages each time. In a sanitizer build a kept block is poisoned, so that a use after free is
// still caught.

class DeviceMemory {
public:
    ~DeviceMemory() {
        // Like a device context at process exit: everything goes, freed or not.
        for (const auto& [block, size] : live_)
            std::free(const_cast<char*>(block));
        for (const auto& [size, block] : kept_) {
            ASAN_UNPOISON_MEMORY_REGION(block, size);
            std::free(block);
        }
    }

    // Null when the request cannot be served.
    void* allocate(std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        char* block = nullptr;
        const auto kept = kept_.find(size);
        if (kept != kept_.end()) {
            block = kept->second;
            kept_.erase(kept);
            keptBytes_ -= size;
            ASAN_UNPOISON_MEMORY_REGION(block, size);
        } else {
            block = static_cast<char*>(std::malloc(size));
            if (block == nullptr)
                return nullptr;
        }
        live_[block] = size;
        return block;
    }

    // False when `p` is not the start of a live allocation.
    bool release(void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(static_cast<const char*>(p));
        if (found == live_.end())
            return false;
        const std::size_t size = found->second;
        live_.erase(found);
        if (keptBytes_ + size > maxKeptBytes) {
            std::free(p);
            return true;
        }
        ASAN_POISON_MEMORY_REGION(p, size);
        kept_.emplace(size, static_cast<char*>(p));
        keptBytes_ += size;
        return true;
    }

    // Whether [p, p + count) lies within one live allocation.
    bool contains(const void* p, std::size_t count) {
        const char* c = static_cast<const char*>(p);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto next = live_.upper_bound(c);
        if (p == nullptr || next == live_.begin())
            return false;
        const auto& [start, size] = *std::prev(next);
        const std::size_t offset = std::size_t(c - start);
        return offset < size && count <= size - offset;
    }

private:
    static constexpr std::size_t maxKeptBytes = std::size_t(1) << 30;
    std::mutex mutex_;
    std::map<const char*, std::size_t> live_;
    std::multimap<std::size_t, char*> kept_;
    std::size_t keptBytes_ = 0;
};

DeviceMemory& deviceMemory() {
    static DeviceMemory memory;
    return memory;
}

// ---- The worker pool, made once; idle workers sleep on a condition variable.

class WorkerPool {
public:
    explicit WorkerPool(unsigned workerCount) {
        for (unsigned i = 0; i < workerCount; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // The calling thread takes part, and wakes no more workers than there are chunks of work
    // for; returns when every block has run. The pool holds one job at a time, so launches and
    // copies from several host threads take turns.
    void run(cpu_runtime::detail::BlockRange range, const void* task, std::uint64_t blockCount) {
        std::lock_guard<std::mutex> turn(jobMutex_);
        const std::uint64_t threads = workers_.size() + 1;
        const std::uint64_t chunk = std::max<std::uint64_t>(1, blockCount / (threads * 8));
        const std::uint64_t chunks = (blockCount + chunk - 1) / chunk;
        const unsigned helpers = unsigned(std::min<std::uint64_t>(workers_.size(), chunks - 1));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = Job{range, task, blockCount, chunk};
            next_ = 0;
            tickets_ = helpers;
            active_ = helpers;
        }
        for (unsigned i = 0; i < helpers; ++i)
            wake_.notify_one();
        drain();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
    }

private:
    struct Job {
        cpu_runtime::detail::BlockRange range = nullptr;
        const void* task = nullptr;
        std::uint64_t blockCount = 0;
        std::uint64_t chunk = 1;
    };

    void drain() {
        for (;;) {
            const std::uint64_t first = next_.fetch_add(job_.chunk);
            if (first >= job_.blockCount)
                return;
            job_.range(job_.task, first, std::min(first + job_.chunk, job_.blockCount));
        }
    }

    void work() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || tickets_ > 0; });
                if (stopping_)
                    return;
                --tickets_;
            }
            drain();
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0)
                done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex jobMutex_;  // held by the host thread whose job the pool runs
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Job job_;
    std::atomic<std::uint64_t> next_{0};
    unsigned tickets_ = 0;  // workers still to join the current job
    unsigned active_ = 0;   // workers in the current job that have not finished
    bool stopping_ = false;
};

WorkerPool& pool() {
    static WorkerPool workers(settings().threads - 1);
    return workers;
}

// Large copies are shared out across the pool in slices, as a copy engine streams them; below
// a few megabytes waking the workers costs more than it saves.
void copyBytes(void* dst, const void* src, std::size_t count) {
    constexpr std::size_t slice = std::size_t(1) << 20;
    struct Copy {
        char* dst;
        const char* src;
        std::size_t count;
    } copy{static_cast<char*>(dst), static_cast<const char*>(src), count};
    const auto copySlices = [](const void* task, std::uint64_t first, std::uint64_t last) {
        const Copy& c = *static_cast<const Copy*>(task);
        const std::size_t begin = first * slice;
        const std::size_t end = std::min(c.count, last * slice);
        std::memcpy(c.dst + begin, c.src + begin, end - begin);
    };
    const std::uint64_t slices = (count + slice - 1) / slice;
    const bool overlapping = copy.dst < copy.src + count && copy.src < copy.dst + count;
    if (overlapping)
        std::memmove(dst, src, count);  // within one buffer; slices would overwrite their sources
    else if (slices < 8)
        std::memcpy(dst, src, count);
    else
        pool().run(copySlices, &copy, slices);
}

// The real runtime's checks of a copy's pointers: a device side must lie within one live
// allocation; cudaMemcpyDefault takes each side to be device memory when it points into an
// allocation, and host memory otherwise.
bool copyWithinAllocations(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    DeviceMemory& memory = deviceMemory();
    const auto fitsIfDevice = [&](const void* p) { return !memory.contains(p, 1) || memory.contains(p, count); };
    switch (kind) {
    case cudaMemcpyHostToHost: return true;
    case cudaMemcpyHostToDevice: return memory.contains(dst, count);
    case cudaMemcpyDeviceToHost: return memory.contains(src, count);
    case cudaMemcpyDeviceToDevice: return memory.contains(dst, count) && memory.contains(src, count);
    case cudaMemcpyDefault: return fitsIfDevice(dst) && fitsIfDevice(src);
    }
    return false;
}

bool validConfiguration(dim3 grid, dim3 block) {
    const bool blockOk = block.x >= 1 && block.y >= 1 && block.z >= 1 && block.x <= 1024 && block.y <= 1024 &&
                         block.z <= 64 && std::uint64_t(block.x) * block.y * block.z <= 1024;
    const bool gridOk = grid.x >= 1 && grid.y >= 1 && grid.z >= 1 && grid.x <= 2147483647u && grid.y <= 65535 &&
                        grid.z <= 65535;
    return blockOk && gridOk;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool isDevicePointer(const void* p) { return deviceMemory().contains(p, 1); }

bool admitLaunch(dim3 grid, dim3 block, bool pointersAreDevice) {
    if (injectedFault(Operation::launch))
        return fail(cudaErrorLaunchOutOfResources), false;
    if (!validConfiguration(grid, block))
        return fail(cudaErrorInvalidConfiguration), false;
    // On a GPU, dereferencing a null or host pointer is an illegal address.
    if (!pointersAreDevice)
        return fail(cudaErrorIllegalAddress), false;
    return true;
}

void runBlocks(BlockRange range, const void* task, std::uint64_t blockCount) {
    if (blockCount == 1)
        range(task, 0, 1);  // no hand-off: a small launch stays cheap
    else
        pool().run(range, task, blockCount);
}

}  // namespace detail
}  // namespace cpu_runtime

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    if (devPtr == nullptr)
        return fail(cudaErrorInvalidValue);
    *devPtr = nullptr;
    if (injectedFault(Operation::malloc))
        return fail(cudaErrorMemoryAllocation);
    if (size == 0)
        return cudaSuccess;
    *devPtr = deviceMemory().allocate(size);
    return *devPtr != nullptr ? cudaSuccess : fail(cudaErrorMemoryAllocation);
}

cudaError_t cudaFree(void* devPtr) {
    if (devPtr == nullptr)
        return cudaSuccess;
    return deviceMemory().release(devPtr) ? cudaSuccess : fail(cudaErrorInvalidValue);
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    if (injectedFault(Operation::memcpy))
        return fail(cudaErrorInvalidValue);
    if (dst == nullptr || src == nullptr || !copyWithinAllocations(dst, src, count, kind))
        return fail(cudaErrorInvalidValue);
    copyBytes(dst, src, count);
    return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
    // Launches run to completion, so there is never queued work to wait for.
    if (injectedFault(Operation::synchronize))
        return fail(cudaErrorNoDevice);
    return cudaSuccess;
}

cudaError_t cudaGetLastError() {
    const cudaError_t error = lastError;
    lastError = cudaSuccess;
    return error;
}

const char* cudaGetErrorString(cudaError_t error) {
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    }
    return "unrecognized error code";
}
