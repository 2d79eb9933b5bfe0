// The CPU runtime's implementation: device memory on the heap, the calling thread's last
// error, fault injection for tests, and the worker pool that runs kernel launches.
#include "cuda_runtime.h"

#include <boost/context/fiber.hpp>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CPU_RUNTIME_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define CPU_RUNTIME_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CPU_RUNTIME_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) || defined(CPU_RUNTIME_RACECHECK)
#define CPU_RUNTIME_TSAN 1
#endif

#if defined(CPU_RUNTIME_ASAN)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif
#if defined(CPU_RUNTIME_TSAN)
#include <sanitizer/tsan_interface.h>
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

// Runs items [first, last) of the job that `task` describes.
using WorkRange = void (*)(const void* task, std::uint64_t first, std::uint64_t last);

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
    void run(WorkRange range, const void* task, std::uint64_t blockCount) {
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
        WorkRange range = nullptr;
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

#if defined(CPU_RUNTIME_RACECHECK)
constexpr bool raceCheck = true;
#else
constexpr bool raceCheck = false;
#endif
// ThreadSanitizer keeps at most 8128 threads and fibers alive; in the race-checking build, where
// each GPU thread of a running block is a fiber, at most 6 blocks of 1024 threads run at once.
constexpr unsigned maxRaceCheckThreads = 6;

WorkerPool& pool() {
    static WorkerPool workers((raceCheck ? std::min(settings().threads, maxRaceCheckThreads) : settings().threads) - 1);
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

// ---- Blocks, barriers and shared memory.

using cpu_runtime::detail::KernelLaunch;

constexpr std::size_t maxSharedBytes = 48 * 1024;  // per block, as on a GPU without opt-in
constexpr std::size_t fiberStackBytes = 256 * 1024;


// Happens-before edges for ThreadSanitizer; without it, nothing.
void raceCheckRelease([[maybe_unused]] void* sync) {
#if defined(CPU_RUNTIME_TSAN)
    __tsan_release(sync);
#endif
}
void raceCheckAcquire([[maybe_unused]] void* sync) {
#if defined(CPU_RUNTIME_TSAN)
    __tsan_acquire(sync);
#endif
}

struct LaunchState {
    std::atomic<cudaError_t> error{cudaSuccess};  // the first fault of a block; the grid then stops
    char start = 0;  // released by the host before the blocks run: the launch's inputs are ready
    char end = 0;    // released by every GPU thread at its end: the host's next call comes after
};

struct Barrier {
    const char* file;
    int line;
    bool operator!=(const Barrier& other) const {
        return line != other.line || std::strcmp(file, other.file) != 0;
    }
};

// Thrown into a GPU thread that must not go on: its block has failed.
struct Abandon {};

struct StackBounds {
    const void* bottom = nullptr;
    std::size_t size = 0;
};

// Tells the sanitizers that this context switches to another stack (and, in the race-checking
// build, to another GPU thread, without ordering the two). `fakeStack` is null when the current
// context ends with the switch.
void beginSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] StackBounds to,
                 [[maybe_unused]] void* raceCheckFiber) {
#if defined(CPU_RUNTIME_TSAN)
    __tsan_switch_to_fiber(raceCheckFiber, __tsan_switch_to_fiber_no_sync);
#endif
#if defined(CPU_RUNTIME_ASAN)
    __sanitizer_start_switch_fiber(fakeStack, to.bottom, to.size);
#endif
}
// First thing after a switch; learns the stack that was left.
void endSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] StackBounds* from) {
#if defined(CPU_RUNTIME_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#endif
}

// Hands a stack that the worker keeps to a fiber, and takes nothing back.
struct KeptStack {
    boost::context::stack_context context;
    boost::context::stack_context allocate() { return context; }
    void deallocate(boost::context::stack_context&) noexcept {}
};

// A worker's fiber stacks, one per GPU thread of a block, made when first needed and reused by
// every later block: a guard page below each turns an overflow into a crash, not corruption.
class WorkerFibers {
public:
    ~WorkerFibers() {
        for (char* stack : stacks_)
            munmap(stack, fiberStackBytes);
#if defined(CPU_RUNTIME_TSAN)
        for (void* fiber : raceCheckFibers_)
            __tsan_destroy_fiber(fiber);
#endif
    }

    boost::context::stack_context stack(unsigned thread) {
        while (stacks_.size() <= thread) {
            void* stack = mmap(nullptr, fiberStackBytes, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (stack == MAP_FAILED) {
                std::fprintf(stderr, "ERROR: no memory for the stacks of a block's GPU threads\n");
                std::exit(1);
            }
            mprotect(stack, std::size_t(sysconf(_SC_PAGESIZE)), PROT_NONE);
            stacks_.push_back(static_cast<char*>(stack));
        }
        boost::context::stack_context context;
        context.size = fiberStackBytes;
        context.sp = stacks_[thread] + fiberStackBytes;
        return context;
    }

    // The ThreadSanitizer fiber of one GPU thread slot, and the one that runs now.
    void* raceCheckFiber([[maybe_unused]] unsigned thread) {
#if defined(CPU_RUNTIME_TSAN)
        while (raceCheckFibers_.size() <= thread)
            raceCheckFibers_.push_back(__tsan_create_fiber(0));
        return raceCheckFibers_[thread];
#else
        return nullptr;
#endif
    }
    void* ownRaceCheckFiber() {
#if defined(CPU_RUNTIME_TSAN)
        return __tsan_get_current_fiber();
#else
        return nullptr;
#endif
    }

    // For the race checker: a worker's blocks come one after another, and its GPU threads are
    // ordered after what it did before the block (its shared memory's allocation, say).
    char blockStart = 0;
    char blocksEnded = 0;

private:
    std::vector<char*> stacks_;
    std::vector<void*> raceCheckFibers_;
};

thread_local WorkerFibers workerFibers;
thread_local void* workerDynamicShared = nullptr;

uint3 threadIndexOf(unsigned linear, dim3 block) {
    return uint3{linear % block.x, linear / block.x % block.y, linear / block.x / block.y};
}

// One block of a launch on this worker. Its threads run one after another on the worker's stack
// until one reaches a barrier; from then on the others run as fibers, and the worker's stack is
// the first thread's. Whoever reaches a barrier, or returns, gives way; when every thread has,
// the barrier opens. In the race-checking build every thread is a fiber from the start.
class Block {
public:
    Block(const KernelLaunch& launch, LaunchState& state) : launch_(launch), state_(state) {}

    void run();
    void arrive(Barrier barrier);

private:
    enum class State { running, waiting, returned };
    struct GpuThread {
        uint3 index{};
        State state = State::running;
        Barrier barrier{};
        boost::context::fiber fiber;  // the worker's handle on this thread
        boost::context::fiber worker;  // this thread's handle on the worker
        void* fakeStack = nullptr;
    };

    void startFibers(unsigned first);
    void resume(unsigned thread);
    void arriveInFiber(GpuThread& self, Barrier barrier);
    bool completeRound();
    void runRounds();
    void fault(const GpuThread& waiting, const GpuThread& other);

    const KernelLaunch& launch_;
    LaunchState& state_;
    std::vector<GpuThread> threads_;  // empty until a thread reaches a barrier
    int current_ = -1;                // the fiber running, or -1 for the worker's own stack
    unsigned round_ = 0;
    bool aborting_ = false;
    StackBounds workerStack_;
    void* workerFakeStack_ = nullptr;
    void* workerRaceCheckFiber_ = nullptr;  // what the worker is to ThreadSanitizer
    char barrierSync_[2] = {};  // for the race checker: threads meet at one barrier on each
};

thread_local Block* currentBlock = nullptr;

void Block::run() {
    currentBlock = this;
    raceCheckRelease(&workerFibers.blockStart);
    cpu_runtime::detail::barrierReached = false;
    if constexpr (raceCheck) {
        startFibers(0);
        runRounds();
    } else {
        try {
            launch_.runThreads(launch_.task);
            if (cpu_runtime::detail::barrierReached) {
                threads_[0].state = State::returned;
                runRounds();
            }
        } catch (const Abandon&) {
            // The fault is reported and the fibers have ended.
        }
    }
    raceCheckAcquire(&workerFibers.blocksEnded);
    cpu_runtime::detail::barrierReached = false;
    currentBlock = nullptr;
}

void Block::startFibers(unsigned first) {
    const dim3 block = launch_.block;
    threads_.resize(std::size_t(block.x) * block.y * block.z);
    for (unsigned i = 0; i < threads_.size(); ++i) {
        threads_[i].index = threadIndexOf(i, block);
        if (i < first)
            continue;
        threads_[i].fiber = boost::context::fiber(
            std::allocator_arg, KeptStack{workerFibers.stack(i)}, [this, i](boost::context::fiber&& worker) {
                GpuThread& self = threads_[i];
                self.worker = std::move(worker);
                endSwitch(nullptr, &workerStack_);
                raceCheckAcquire(&state_.start);
                raceCheckAcquire(&workerFibers.blockStart);
                try {
                    launch_.runThread(launch_.task);
                } catch (const Abandon&) {
                }
                self.state = State::returned;
                raceCheckRelease(&state_.end);
                raceCheckRelease(&workerFibers.blocksEnded);
                beginSwitch(nullptr, workerStack_, workerRaceCheckFiber_);
                return std::move(self.worker);
            });
    }
}

void Block::resume(unsigned thread) {
    GpuThread& t = threads_[thread];
    const boost::context::stack_context stack = workerFibers.stack(thread);
    workerRaceCheckFiber_ = workerFibers.ownRaceCheckFiber();
    current_ = int(thread);
    threadIdx = t.index;
    beginSwitch(&workerFakeStack_, StackBounds{static_cast<char*>(stack.sp) - stack.size, stack.size},
                workerFibers.raceCheckFiber(thread));
    t.fiber = std::move(t.fiber).resume();
    endSwitch(workerFakeStack_, nullptr);
    current_ = -1;
}

void Block::arrive(Barrier barrier) {
    if (current_ >= 0)
        return arriveInFiber(threads_[unsigned(current_)], barrier);
    // The thread on the worker's stack. If it is not the block's first, the threads before it have
    // returned without reaching this barrier.
    const dim3 block = launch_.block;
    const uint3 i = threadIdx;
    const unsigned linear = i.x + block.x * (i.y + block.y * i.z);
    if (threads_.empty()) {
        if (linear != 0) {
            GpuThread waiting, returned;
            waiting.index = i;
            waiting.barrier = barrier;
            returned.index = threadIndexOf(0, block);
            returned.state = State::returned;
            fault(waiting, returned);
            throw Abandon{};
        }
        cpu_runtime::detail::barrierReached = true;
        startFibers(1);
    }
    GpuThread& self = threads_[0];
    self.state = State::waiting;
    self.barrier = barrier;
    if (!completeRound())
        throw Abandon{};
    self.state = State::running;
    threadIdx = self.index;
}

void Block::arriveInFiber(GpuThread& self, Barrier barrier) {
    self.state = State::waiting;
    self.barrier = barrier;
    void* sync = &barrierSync_[round_ % 2];
    raceCheckRelease(sync);
    beginSwitch(&self.fakeStack, workerStack_, workerRaceCheckFiber_);
    self.worker = std::move(self.worker).resume();
    endSwitch(self.fakeStack, &workerStack_);
    if (aborting_)
        throw Abandon{};
    raceCheckAcquire(sync);
    self.state = State::running;
}

// Lets every fiber run to its next barrier or its end; true when the barrier may open (or every
// thread has returned), false after a fault.
bool Block::completeRound() {
    for (unsigned i = 0; i < threads_.size(); ++i)
        if (threads_[i].fiber && threads_[i].state != State::returned)
            resume(i);
    const GpuThread* waiting = nullptr;
    for (const GpuThread& t : threads_)
        if (t.state == State::waiting && waiting == nullptr)
            waiting = &t;
    if (waiting == nullptr)
        return true;
    for (const GpuThread& t : threads_)
        if (t.state == State::returned || t.barrier != waiting->barrier) {
            fault(*waiting, t);
            aborting_ = true;
            for (unsigned i = 0; i < threads_.size(); ++i)
                if (threads_[i].fiber && threads_[i].state == State::waiting)
                    resume(i);
            return false;
        }
    ++round_;
    return true;
}

void Block::runRounds() {
    const auto allReturned = [this] {
        return std::all_of(threads_.begin(), threads_.end(), [](const GpuThread& t) { return t.state == State::returned; });
    };
    while (!allReturned() && completeRound()) {
    }
}

// Reports the first fault of a launch, which then fails as a GPU's does after an exception in a
// kernel.
void Block::fault(const GpuThread& waiting, const GpuThread& other) {
    cudaError_t none = cudaSuccess;
    if (!state_.error.compare_exchange_strong(none, cudaErrorLaunchFailure))
        return;
    const uint3 b = blockIdx;
    const uint3 w = waiting.index;
    const uint3 o = other.index;
    std::string what = "returned without reaching it";
    if (other.state == State::waiting)
        what = "waits at __syncthreads() in " + std::string(other.barrier.file) + ":" + std::to_string(other.barrier.line);
    std::fprintf(stderr,
                 "ERROR: kernel %s, block (%u,%u,%u): thread (%u,%u,%u) waits at __syncthreads() in %s:%d, "
                 "but thread (%u,%u,%u) %s\n",
                 launch_.name, b.x, b.y, b.z, w.x, w.y, w.z, waiting.barrier.file, waiting.barrier.line, o.x, o.y,
                 o.z, what.c_str());
}

// The dynamic shared memory of the blocks one worker runs, one after another: exactly the
// launch's size on the heap, so that the sanitizers see its bounds.
class DynamicShared {
public:
    explicit DynamicShared(std::size_t bytes)
        : memory_(bytes == 0 ? nullptr : new (std::align_val_t(16)) unsigned char[bytes]) {
        workerDynamicShared = memory_;
    }
    ~DynamicShared() {
        workerDynamicShared = nullptr;
        operator delete[](memory_, std::align_val_t(16));
    }
    DynamicShared(const DynamicShared&) = delete;
    DynamicShared& operator=(const DynamicShared&) = delete;

private:
    unsigned char* memory_;
};

void runBlockRange(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last) {
    const dim3 g = launch.grid;
    gridDim = g;
    blockDim = launch.block;
    const DynamicShared shared(launch.sharedBytes);
    for (std::uint64_t i = first; i < last && state.error.load(std::memory_order_relaxed) == cudaSuccess; ++i) {
        blockIdx = uint3{unsigned(i % g.x), unsigned(i / g.x % g.y), unsigned(i / g.x / g.y)};
        Block(launch, state).run();
    }
}

// Copies `count` bytes to or from a variable of `symbolSize` bytes, starting `offset` bytes into it.
cudaError_t copySymbol(char* symbol, std::size_t symbolSize, char* other, std::size_t count, std::size_t offset,
                       cudaMemcpyKind kind, bool toSymbol) {
    if (injectedFault(Operation::memcpy))
        return fail(cudaErrorInvalidValue);
    const cudaMemcpyKind intoDevice = toSymbol ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    if (kind != intoDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
        return fail(cudaErrorInvalidMemcpyDirection);
    const bool otherOk = other != nullptr && (kind != cudaMemcpyDeviceToDevice || deviceMemory().contains(other, count));
    if (!otherOk || offset > symbolSize || count > symbolSize - offset)
        return fail(cudaErrorInvalidValue);
    if (toSymbol)
        std::memcpy(symbol + offset, other, count);
    else
        std::memcpy(other, symbol + offset, count);
    return cudaSuccess;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool isDevicePointer(const void* p) { return deviceMemory().contains(p, 1); }

bool admitLaunch(dim3 grid, dim3 block, std::size_t sharedBytes, bool pointersAreDevice) {
    if (injectedFault(Operation::launch))
        return fail(cudaErrorLaunchOutOfResources), false;
    if (!validConfiguration(grid, block))
        return fail(cudaErrorInvalidConfiguration), false;
    // What the real runtime answers to more dynamic shared memory than a block may have.
    if (sharedBytes > maxSharedBytes)
        return fail(cudaErrorInvalidValue), false;
    // On a GPU, dereferencing a null or host pointer is an illegal address.
    if (!pointersAreDevice)
        return fail(cudaErrorIllegalAddress), false;
    return true;
}

void runKernel(const KernelLaunch& launch) {
    LaunchState state;
    raceCheckRelease(&state.start);
    const struct Task {
        const KernelLaunch& launch;
        LaunchState& state;
    } task{launch, state};
    const auto range = [](const void* t, std::uint64_t first, std::uint64_t last) {
        const Task& job = *static_cast<const Task*>(t);
        runBlockRange(job.launch, job.state, first, last);
    };
    const std::uint64_t blockCount = std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z;
    if (blockCount == 1)
        range(&task, 0, 1);  // no hand-off: a small launch stays cheap
    else
        pool().run(range, &task, blockCount);
    raceCheckAcquire(&state.end);
    if (state.error != cudaSuccess)
        fail(state.error);
}

void syncThreads(const char* file, int line) {
    if (currentBlock != nullptr)
        currentBlock->arrive(Barrier{file, line});
}

void* dynamicSharedMemory() { return workerDynamicShared; }

cudaError_t copyToSymbol(void* symbol, std::size_t symbolSize, const void* src, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind) {
    return copySymbol(static_cast<char*>(symbol), symbolSize, const_cast<char*>(static_cast<const char*>(src)), count,
                      offset, kind, true);
}

cudaError_t copyFromSymbol(void* dst, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind) {
    return copySymbol(const_cast<char*>(static_cast<const char*>(symbol)), symbolSize, static_cast<char*>(dst), count,
                      offset, kind, false);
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
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    }
    return "unrecognized error code";
}

// ---- Atomics in the race-checking build: done here, where ThreadSanitizer does not instrument
// them, and shown to it as atomic reads that acquire and release their address (see
// device_atomic_functions.h).

extern "C" {
__attribute__((weak)) short __tsan_atomic16_load(const volatile short* a, int order);
__attribute__((weak)) int __tsan_atomic32_load(const volatile int* a, int order);
__attribute__((weak)) long __tsan_atomic64_load(const volatile long* a, int order);
}

namespace {

constexpr int relaxedOrder = 0;  // __tsan_memory_order_relaxed

void recordAtomicRead(const void* address, std::size_t size) {
    switch (size) {
    case 2: __tsan_atomic16_load(static_cast<const volatile short*>(address), relaxedOrder); break;
    case 4: __tsan_atomic32_load(static_cast<const volatile int*>(address), relaxedOrder); break;
    case 8: __tsan_atomic64_load(static_cast<const volatile long*>(address), relaxedOrder); break;
    }
}

template <typename Bits>
void compareAndSwapLoop(void* address, void (*update)(void*, const void*), const void* context, void* old) {
    Bits* bits = static_cast<Bits*>(address);
    Bits expected = __atomic_load_n(bits, __ATOMIC_RELAXED);
    Bits desired;
    do {
        desired = expected;
        update(&desired, context);
    } while (!__atomic_compare_exchange_n(bits, &expected, desired, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    std::memcpy(old, &expected, sizeof expected);
}

}  // namespace

namespace cpu_runtime {
namespace detail {

void updateAtomically(void* address, std::size_t size, void (*update)(void* value, const void* context),
                      const void* context, void* old) {
    raceCheckAcquire(address);
    if (__tsan_atomic32_load != nullptr)
        recordAtomicRead(address, size);
    switch (size) {
    case 2: compareAndSwapLoop<std::uint16_t>(address, update, context, old); break;
    case 4: compareAndSwapLoop<std::uint32_t>(address, update, context, old); break;
    case 8: compareAndSwapLoop<std::uint64_t>(address, update, context, old); break;
    }
    raceCheckRelease(address);
}

void fenceUnchecked() { std::atomic_thread_fence(std::memory_order_seq_cst); }

}  // namespace detail
}  // namespace cpu_runtime
