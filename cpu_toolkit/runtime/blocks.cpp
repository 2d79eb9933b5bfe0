// A block of a launch on one worker: its GPU threads, their fibers, barriers and shared memory.
#include "runtime.h"

#include <boost/context/fiber.hpp>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

using cpu_runtime::detail::KernelLaunch;

constexpr std::size_t fiberStackBytes = 256 * 1024;

struct Barrier {
    const char* file;
    int line;
    bool operator!=(const Barrier& other) const {
        return line != other.line || std::strcmp(file, other.file) != 0;
    }
};

// Thrown into a GPU thread that must not go on: its block has failed.
struct Abandon {};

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
        for (void* fiber : raceCheckFibers_)
            destroyRaceCheckFiber(fiber);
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
    void* raceCheckFiber(unsigned thread) {
        if (!raceCheckActive())
            return nullptr;
        while (raceCheckFibers_.size() <= thread)
            raceCheckFibers_.push_back(createRaceCheckFiber());
        return raceCheckFibers_[thread];
    }
    void* ownRaceCheckFiber() { return currentRaceCheckFiber(); }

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
    if (raceCheckActive()) {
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

}  // namespace

namespace cpu_runtime {
namespace detail {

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

void syncThreads(const char* file, int line) {
    if (currentBlock != nullptr)
        currentBlock->arrive(Barrier{file, line});
}

void* dynamicSharedMemory() { return workerDynamicShared; }

}  // namespace detail
}  // namespace cpu_runtime
