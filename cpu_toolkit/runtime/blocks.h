// The block scheduler (blocks.cpp): one block of a launch on a worker, and the block that runs
// on each worker now, which the faults end and whose GPU threads may launch grids.
#pragma once

#include "runtime.h"
#include "worker_stacks.h"

#include <boost/context/detail/fcontext.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace cpu_runtime {
namespace detail {

namespace context = boost::context::detail;

constexpr unsigned maxWarps = maxBlockThreads / warpLanes;

// One block of a launch on this worker. Its threads run one after another on a stack of their
// own until one reaches a barrier or a warp operation; from then on each runs in a context of its
// own, and the first stack is that thread's. Whoever waits, or returns, gives way to the
// scheduler, which opens a meeting when all of its threads have arrived (a barrier of the block,
// when all that have not returned have): a warp's lanes meet independently of other warps. In
// the race-checking build every thread has a context from the start. Where the compiler has
// split the threads at their meetings, there are no contexts: the first stack runs the
// compiler's loops over the threads, one for each meeting that opens, or the scheduler, which resumes each thread's coroutine, which returns at its next meeting. A
// fault (an illegal address, an overflowing stack, an assertion, the watchdog) ends the block
// where it is: its contexts are left as they are, as a GPU abandons a faulted grid.
class Block {
public:
    Block(const KernelLaunch& launch, LaunchState& state, unsigned depth)
        : launch_(launch),
          state_(state),
          depth_(depth),
          size_(launch.block.x * launch.block.y * launch.block.z),
          form_(formOf(launch)) {}

    void run();

    // What the GPU thread running now calls.
    std::uint64_t wait(const Meeting& meeting);
    void* splitMemory(std::size_t bytes);
    std::uint64_t nextRegion(const unsigned* waiting, const LoopMeeting* meetings);
    [[noreturn]] void end(cudaError_t code, const std::string& report);
    // A fault found where the block cannot stop (inside a sanitizer's report): the launch ends
    // with it once the block has run, and no further block starts.
    void fail(cudaError_t code, const std::string& report);
    bool inGpuThread() const { return inGpuThread_; }
    bool overflowed(const void* address, std::uintptr_t stackPointer) const;
    AddressSpace spaceOf(const void* p) const;
    unsigned depth() const { return depth_; }
    bool cooperative() const { return launch_.cooperative; }
    LaunchClusters* clusters() const { return state_.clusters.get(); }
    std::string where() const;
    std::string stackOverflowReport() const;
    std::string unfinished() const;
    void leaveForChild() { inGpuThread_ = false; }
    void returnFromChild() { inGpuThread_ = true; }

private:
    enum class State { runnable, waiting, returned };
    // Its meeting and result come first, where a coroutine's arrival writes them.
    struct GpuThread : ThreadAtMeeting {
        uint3 index{};
        State state = State::runnable;
        context::fcontext_t context = nullptr;
        const Stack* stack = nullptr;
        void* coroutine = nullptr;  // its coroutine, once started
    };

    static void entry(context::transfer_t from);
    void landed(context::transfer_t from);
    [[noreturn]] void leave();
    void prepareThreads();
    void startThreads(unsigned first);
    // How the block's threads run: in the compiler's form, unless fibers are asked for (to
    // compare, or by the race checker, which follows each GPU thread on a fiber of its own).
    static BlockForm formOf(const KernelLaunch& launch) {
        if (raceCheckActive() || fibersForced())
            return BlockForm::fibers;
        if (launch.loops != nullptr)
            return BlockForm::loops;
        return launch.coroutine != nullptr ? BlockForm::coroutines : BlockForm::fibers;
    }
    void runCoroutines();
    void resumeCoroutine(unsigned thread);
    void forgetAbandoned();
    void returned(unsigned thread) {
        threads_[thread].state = State::returned;
        ++returned_;
    }
    void switchTo(context::fcontext_t to, const Stack& stack, void* raceCheckFiber);
    void resume(unsigned thread);
    void schedule();
    bool runWarp(unsigned warp);
    unsigned members(unsigned thread) const;
    bool agrees(unsigned thread, unsigned other) const;
    static bool agrees(const GpuThread& t, const GpuThread& o);
    bool concerns(unsigned thread, unsigned other) const;
    bool openWarpMeeting(unsigned thread);
    template <WarpOp op>
    static void deliverShuffle(GpuThread* warp, unsigned lanes, const std::uint64_t* values);
    bool openBlockMeeting();
    bool passGridBarrier(const Meeting& meeting);
    bool passClusterBarrier();
    void reportStuck();
    std::string waitsAt(const GpuThread& t) const;
    void* meetingSync(const Meeting& meeting);

    const KernelLaunch& launch_;
    LaunchState& state_;
    const unsigned depth_;
    const unsigned size_;
    const BlockForm form_;            // how its threads run where they meet
    GpuThread* threads_ = nullptr;    // the worker's, from when a thread waits
    const Stack* sequenceStack_ = nullptr;
    int current_ = -1;  // the thread running, or -1 while the first context runs them in turn
    Block* outer_ = nullptr;
    bool inGpuThread_ = false;
    bool ended_ = false;
    context::fcontext_t scheduler_ = nullptr;
    StackBounds workerStack_;
    void* schedulerFakeStack_ = nullptr;
    void* schedulerRaceCheckFiber_ = nullptr;
    unsigned returned_ = 0;             // threads that have returned
    unsigned round_ = 0;                // block and grid barriers opened
    std::array<unsigned, maxWarps> warpRounds_{};  // warp meetings opened, per warp
    char barrierSync_[2] = {};          // for the race checker: threads meet at one barrier on each
    std::array<char, 2 * maxWarps> warpSync_{};    // and the lanes of a warp at one warp meeting on each
};

// The block that runs on this worker, or null.
extern thread_local Block* currentBlock;

// Whether this worker is running a GPU thread now: a launch from there is a child grid.
bool insideGpuThread();

// Where `p` lies for the GPU thread running on this worker: in its block's dynamic shared memory,
// in its local memory (its stack, or the frame it keeps across meetings), or elsewhere (global);
// global outside a GPU thread.
AddressSpace blockSpaceOf(const void* p);

}  // namespace detail
}  // namespace cpu_runtime
