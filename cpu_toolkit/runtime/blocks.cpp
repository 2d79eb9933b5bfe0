// A block of a launch on one worker: its GPU threads and their contexts, the meetings at barriers
// and warp operations, shared memory, and the faults that end a block.
#include "runtime.h"

#include <boost/context/detail/fcontext.hpp>
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

namespace context = boost::context::detail;

constexpr unsigned maxWarps = 1024 / warpLanes;

// Below each GPU thread's stack: address space no access may touch, so that an overflow, even by
// a large frame, faults instead of writing over other memory.
constexpr std::size_t guardBytes = std::size_t(1) << 20;

std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// A GPU thread's stack, kept by its worker for every later block.
struct Stack {
    char* mapping = nullptr;
    std::size_t bytes = 0;  // usable, above the guard
    char* bottom() const { return mapping + guardBytes; }
    char* top() const { return bottom() + bytes; }
    StackBounds bounds() const { return StackBounds{bottom(), bytes}; }
};

// A worker's stacks: one per GPU thread of a block, and one for the threads that run one after
// another, for each depth of grids launched from GPU threads. Made when first needed, at the size
// of the stack limit, and remade when the limit changes.
class WorkerStacks {
public:
    ~WorkerStacks() {
        for (std::deque<Stack>& depth : stacks_)
            for (Stack& stack : depth)
                release(stack);
        for (void* fiber : raceCheckFibers_)
            destroyRaceCheckFiber(fiber);
    }

    Stack& stack(unsigned depth, unsigned slot) {
        if (stacks_.size() <= depth)
            stacks_.resize(depth + 1);
        std::deque<Stack>& stacks = stacks_[depth];
        if (stacks.size() <= slot)
            stacks.resize(slot + 1);
        Stack& stack = stacks[slot];
        const std::size_t bytes = pageRounded(stackLimitBytes());
        if (stack.bytes != bytes) {
            release(stack);
            void* mapping = mmap(nullptr, guardBytes + bytes, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mapping == MAP_FAILED) {
                std::fprintf(stderr, "ERROR: no memory for the stacks of a block's GPU threads\n");
                std::exit(1);
            }
            mprotect(mapping, guardBytes, PROT_NONE);
            stack = Stack{static_cast<char*>(mapping), bytes};
        }
        return stack;
    }

    // The ThreadSanitizer fiber of one GPU thread slot.
    void* raceCheckFiber(unsigned depth, unsigned thread) {
        if (!raceCheckActive())
            return nullptr;
        const std::size_t slot = std::size_t(depth) * maxBlockThreads + thread;
        if (raceCheckFibers_.size() <= slot)
            raceCheckFibers_.resize(slot + 1, nullptr);
        if (raceCheckFibers_[slot] == nullptr)
            raceCheckFibers_[slot] = createRaceCheckFiber();
        return raceCheckFibers_[slot];
    }

    // The frames of a split block's GPU threads at one depth: `bytes` in all, one after another.
    char* frames(unsigned depth, std::size_t bytes) {
        if (frames_.size() <= depth)
            frames_.resize(depth + 1);
        Frames& f = frames_[depth];
        if (f.bytes < bytes) {
            // Aligned for the widest vector a frame may keep.
            f.memory.reset(static_cast<char*>(std::aligned_alloc(frameAlignment, bytes)));
            if (f.memory == nullptr) {
                std::fprintf(stderr, "ERROR: no memory for the frames of a block's GPU threads\n");
                std::exit(1);
            }
            f.bytes = bytes;
        }
        return f.memory.get();
    }
    static constexpr std::size_t frameAlignment = 64;

    // For the race checker: a worker's blocks come one after another, and its GPU threads are
    // ordered after what it did before the block (its shared memory's allocation, say).
    char blockStart = 0;
    char blocksEnded = 0;

private:
    static void release(Stack& stack) {
        if (stack.mapping != nullptr)
            munmap(stack.mapping, guardBytes + stack.bytes);
        stack = Stack{};
    }

    static constexpr unsigned maxBlockThreads = 1024;
    struct FreeMemory {
        void operator()(char* p) const { std::free(p); }
    };
    struct Frames {
        std::unique_ptr<char[], FreeMemory> memory;
        std::size_t bytes = 0;
    };
    // Deques, so that a stack stays where it is while more are made.
    std::deque<std::deque<Stack>> stacks_;
    std::deque<Frames> frames_;
    std::vector<void*> raceCheckFibers_;
};

thread_local WorkerStacks workerStacks;

unsigned linearIndexOf(uint3 i, dim3 block) { return i.x + block.x * (i.y + block.y * i.z); }

// The names of the warp operations, in the order of WarpOp, for reports.
constexpr const char* warpOpNames[] = {
    "__syncwarp()",         "__shfl_sync()",         "__shfl_up_sync()",       "__shfl_down_sync()",
    "__shfl_xor_sync()",    "__ballot_sync()",       "__any_sync()",           "__all_sync()",
    "__match_any_sync()",   "__match_all_sync()",    "__reduce_add_sync()",    "__reduce_min_sync()",
    "__reduce_max_sync()",  "__reduce_and_sync()",   "__reduce_or_sync()",     "__reduce_xor_sync()",
    "__activemask()",
};
static_assert(std::size(warpOpNames) == std::size_t(WarpOp::count));

// The result of a vote, match or reduction over the lanes `members` of a warp, with `values`
// indexed by lane.
std::uint64_t combine(const WarpCall& call, unsigned lane, unsigned members, const std::uint64_t* values) {
    unsigned ballot = 0, equal = 0;
    bool allEqual = true;
    std::uint64_t folded = 0;
    bool first = true;
    for (unsigned l = 0; l < warpLanes; ++l) {
        if ((members >> l & 1) == 0)
            continue;
        const std::uint64_t v = values[l];
        ballot |= unsigned(v != 0) << l;
        equal |= unsigned(v == values[lane]) << l;
        allEqual = allEqual && v == values[lane];
        const auto asSigned = [](std::uint64_t x) { return std::int32_t(std::uint32_t(x)); };
        const bool isSigned = call.operand != 0;
        if (first)
            folded = v;
        else
            switch (call.op) {
            case WarpOp::reduceAdd: folded = std::uint32_t(folded + v); break;
            case WarpOp::reduceMin:
                folded = isSigned ? (asSigned(v) < asSigned(folded) ? v : folded) : std::min(folded, v);
                break;
            case WarpOp::reduceMax:
                folded = isSigned ? (asSigned(v) > asSigned(folded) ? v : folded) : std::max(folded, v);
                break;
            case WarpOp::reduceAnd: folded &= v; break;
            case WarpOp::reduceOr: folded |= v; break;
            case WarpOp::reduceXor: folded ^= v; break;
            default: break;
            }
        first = false;
    }
    switch (call.op) {
    case WarpOp::ballot: return ballot;
    case WarpOp::any: return ballot != 0;
    case WarpOp::all: return ballot == members;
    case WarpOp::matchAny: return equal;
    case WarpOp::matchAll: return allEqual ? members : 0;
    case WarpOp::activeMask: return members;
    case WarpOp::sync: return 0;
    default: return folded;
    }
}

std::string describe(uint3 i) {
    return "(" + std::to_string(i.x) + "," + std::to_string(i.y) + "," + std::to_string(i.z) + ")";
}

// Writes one report line to standard error with a single write, which a signal handler may do.
void writeLine(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

// One block of a launch on this worker. Its threads run one after another on a stack of their
// own until one reaches a barrier or a warp operation; from then on each runs in a context of its
// own, and the first stack is that thread's. Whoever waits, or returns, gives way to the
// scheduler, which opens a meeting when all of its threads have arrived: a warp's lanes meet
// independently of other warps. In the race-checking build every thread has a context from the
// start. Where the compiler has split the threads at their meetings, there are no contexts: the
// first stack runs the compiler's loops over the threads, one for each meeting that opens, or
// the scheduler, which resumes each thread's coroutine, which returns at its next meeting. A
// fault (an illegal address, an overflowing stack, an assertion, the watchdog) ends the block
// where it is: its contexts are left as they are, as a GPU abandons a faulted grid.
class Block {
public:
    Block(const KernelLaunch& launch, LaunchState& state, unsigned depth)
        : launch_(launch),
          state_(state),
          depth_(depth),
          size_(launch.block.x * launch.block.y * launch.block.z),
          loops_(launch.splitBlock != nullptr && !raceCheckActive() && !fibersForced()),
          split_(launch.splitThread != nullptr && !raceCheckActive() && !fibersForced()) {}

    void run();

    // What the GPU thread running now calls.
    std::uint64_t wait(const Meeting& meeting);
    void* firstSplitFrame(std::size_t bytes);
    std::uint64_t nextRegion(const unsigned* waiting, const LoopMeeting* meetings);
    [[noreturn]] void end(cudaError_t code, const std::string& report);
    bool inGpuThread() const { return inGpuThread_; }
    bool overflowed(const void* address, std::uintptr_t stackPointer) const;
    unsigned depth() const { return depth_; }
    std::string where() const;
    std::string stackOverflowReport() const;
    std::string unfinished() const;
    void leaveForChild() { inGpuThread_ = false; }
    void returnFromChild() { inGpuThread_ = true; }

private:
    enum class State { runnable, waiting, returned };
    // Its meeting and result come first, where a split thread's arrival writes them.
    struct GpuThread : ThreadAtMeeting {
        uint3 index{};
        State state = State::runnable;
        context::fcontext_t context = nullptr;
        const Stack* stack = nullptr;
        void* coroutine = nullptr;  // a split thread's, once started
    };

    static void entry(context::transfer_t from);
    void landed(context::transfer_t from);
    [[noreturn]] void leave();
    void prepareThreads();
    void startThreads(unsigned first);
    void runSplit();
    void resumeSplit(unsigned thread);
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
    bool openWarpMeeting(unsigned thread);
    template <WarpOp op>
    static void deliverShuffle(GpuThread* warp, unsigned lanes, const std::uint64_t* values);
    bool openBlockMeeting();
    void reportStuck();
    std::string waitsAt(const GpuThread& t) const;
    void* meetingSync(const Meeting& meeting);

    const KernelLaunch& launch_;
    LaunchState& state_;
    const unsigned depth_;
    const unsigned size_;
    const bool loops_;                // its threads run in loops, one for each meeting that opens
    const bool split_;                // its threads are coroutines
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

thread_local Block* currentBlock = nullptr;

void Block::run() {
    outer_ = currentBlock;
    currentBlock = this;
    raceCheckRelease(&workerStacks.blockStart);
    barrierReached = false;
    schedulerRaceCheckFiber_ = currentRaceCheckFiber();
    if (raceCheckActive()) {
        startThreads(0);
    } else {
        sequenceStack_ = &workerStacks.stack(depth_, 0);
        threadIdx = uint3{0, 0, 0};
        switchTo(context::make_fcontext(sequenceStack_->top(), sequenceStack_->bytes, &Block::entry),
                 *sequenceStack_, nullptr);
    }
    if (!split_ && threads_ != nullptr && !ended_)
        schedule();
    if (ended_ || (threads_ != nullptr && returned_ != size_))
        forgetAbandoned();
    raceCheckAcquire(&workerStacks.blocksEnded);
    barrierReached = false;
    currentBlock = outer_;
}

// The threads that never return leave their frames on the stacks, which the next block reuses:
// for AddressSanitizer, their frames' guards are gone. For the race checker, what they did comes
// before the launch's end, as if they had returned.
void Block::forgetAbandoned() {
    if (sequenceStack_ != nullptr)
        unpoisonMemory(sequenceStack_->bottom(), sequenceStack_->bytes);
    for (unsigned i = 0; threads_ != nullptr && i < size_; ++i) {
        const GpuThread& t = threads_[i];
        if (t.stack != nullptr && t.stack != sequenceStack_)
            unpoisonMemory(t.stack->bottom(), t.stack->bytes);
        if (t.state != State::returned && raceCheckActive()) {
            raceCheckReleaseAs(workerStacks.raceCheckFiber(depth_, i), &state_.end);
            raceCheckReleaseAs(workerStacks.raceCheckFiber(depth_, i), &workerStacks.blocksEnded);
        }
    }
}

// Where every context of the block starts: it runs the threads one after another, or the one
// thread it was made for.
void Block::entry(context::transfer_t from) {
    Block& block = *static_cast<Block*>(from.data);
    block.landed(from);
    raceCheckAcquire(&block.state_.start);
    raceCheckAcquire(&workerStacks.blockStart);
    if (block.loops_) {
        block.launch_.splitBlock(block.launch_.task);
    } else if (block.split_) {
        block.runSplit();
    } else {
        const unsigned first = block.current_ < 0 ? 0 : unsigned(block.current_);
        block.launch_.runThreads(block.launch_.task, first, block.current_ < 0 ? block.size_ : first + 1);
        if (block.threads_ != nullptr)
            block.returned(unsigned(block.current_));
    }
    raceCheckRelease(&block.state_.end);
    raceCheckRelease(&workerStacks.blocksEnded);
    block.leave();
}

// The first thing on a GPU thread's side after the scheduler switched to it.
void Block::landed(context::transfer_t from) {
    scheduler_ = from.fctx;
    endSwitch(nullptr, &workerStack_);
    inGpuThread_ = true;
}

// Gives way to the scheduler for good: the thread has returned, or its block has ended.
void Block::leave() {
    inGpuThread_ = false;
    beginSwitch(nullptr, workerStack_, schedulerRaceCheckFiber_);
    context::jump_fcontext(scheduler_, nullptr);
    __builtin_unreachable();
}

// Threads from `first` on get contexts of their own; those before it have returned. The thread
// that ran on the first context, if any, goes on there.
void Block::startThreads(unsigned first) {
    prepareThreads();
    for (unsigned i = 0; i < size_; ++i) {
        GpuThread& t = threads_[i];
        if (i < first) {
            returned(i);
        } else if (i == first && sequenceStack_ != nullptr) {
            t.stack = sequenceStack_;
        } else {
            t.stack = &workerStacks.stack(depth_, i + 1);
            t.context = context::make_fcontext(t.stack->top(), t.stack->bytes, &Block::entry);
        }
    }
}

// The records of the block's threads are the worker's, kept for the blocks at the same depth that
// follow: made once, not for every block.
void Block::prepareThreads() {
    thread_local std::deque<std::vector<GpuThread>> workerThreads;
    if (workerThreads.size() <= depth_)
        workerThreads.resize(depth_ + 1);
    std::vector<GpuThread>& records = workerThreads[depth_];
    if (records.size() < size_)
        records.resize(size_);
    threads_ = records.data();
    const dim3 b = launch_.block;
    GpuThread* t = threads_;
    for (unsigned z = 0; z < b.z; ++z)
        for (unsigned y = 0; y < b.y; ++y)
            for (unsigned x = 0; x < b.x; ++x, ++t) {
                t->index = uint3{x, y, z};
                t->state = State::runnable;
                t->arrived = false;
                t->context = nullptr;
                t->stack = nullptr;
                t->coroutine = nullptr;
            }
}

// The split threads all run on the first stack, each from its meeting to the next.
void Block::runSplit() {
    prepareThreads();
    splitFrames = SplitFrames{};
    for (unsigned i = 0; i < size_; ++i)
        threads_[i].stack = sequenceStack_;
    schedule();
}

// Runs a split thread to its next meeting or its end: its coroutine's first part, or the part
// after the meeting it waited at, through the resume function that the coroutine's frame starts
// with.
void Block::resumeSplit(unsigned thread) {
    GpuThread& t = threads_[thread];
    t.arrived = false;
    splitThreadAtMeeting = &t;
    if (t.coroutine == nullptr)
        t.coroutine = launch_.splitThread(launch_.task);
    else
        reinterpret_cast<void (*)(void*)>(*static_cast<void**>(t.coroutine))(t.coroutine);
    if (t.arrived)
        t.state = State::waiting;
    else
        returned(thread);
}

// The first thread's frame: room for the frames of all, the others' taken in turn. What a frame
// keeps across meetings would be on a GPU thread's stack.
void* Block::firstSplitFrame(std::size_t bytes) {
    if (bytes > stackLimitBytes())
        end(cudaErrorHardwareStackError, stackOverflowReport());
    constexpr std::size_t alignment = WorkerStacks::frameAlignment;
    const std::size_t stride = (bytes + alignment - 1) / alignment * alignment;
    char* const frames = workerStacks.frames(depth_, stride * size_);
    splitFrames = SplitFrames{frames + stride, stride};
    return frames;
}

void Block::switchTo(context::fcontext_t to, const Stack& stack, void* raceCheckFiber) {
    beginSwitch(&schedulerFakeStack_, stack.bounds(), raceCheckFiber);
    const context::transfer_t back = context::jump_fcontext(to, this);
    endSwitch(schedulerFakeStack_, nullptr);
    if (current_ >= 0)
        threads_[unsigned(current_)].context = back.fctx;
}

void Block::resume(unsigned thread) {
    GpuThread& t = threads_[thread];
    current_ = int(thread);
    threadIdx = t.index;
    t.state = State::runnable;
    if (split_)
        return resumeSplit(thread);
    switchTo(t.context, *t.stack, workerStacks.raceCheckFiber(depth_, thread));
}

std::uint64_t Block::wait(const Meeting& meeting) {
    if (split_ || loops_)
        end(cudaErrorLaunchFailure, "ERROR: " + where() + ": meets other threads at " + meeting.call.file + ":" +
                                        std::to_string(meeting.call.line) +
                                        " inside a function compiled apart, which the kernel was not split for");
    if (threads_ == nullptr) {
        current_ = int(linearIndexOf(threadIdx, launch_.block));
        barrierReached = true;
        startThreads(unsigned(current_));
    }
    GpuThread& self = threads_[unsigned(current_)];
    self.state = State::waiting;
    self.meeting = meeting;
    void* sync = meetingSync(meeting);
    raceCheckRelease(sync);
    inGpuThread_ = false;
    void* fakeStack = nullptr;
    beginSwitch(&fakeStack, workerStack_, schedulerRaceCheckFiber_);
    const context::transfer_t back = context::jump_fcontext(scheduler_, nullptr);
    scheduler_ = back.fctx;
    endSwitch(fakeStack, &workerStack_);
    inGpuThread_ = true;
    raceCheckAcquire(sync);
    threadIdx = self.index;
    return self.result;
}

void* Block::meetingSync(const Meeting& meeting) {
    if (meeting.scope == Scope::grid && state_.grid)
        return &state_.grid->sync[round_ % 2];
    if (meeting.scope != Scope::warp)
        return &barrierSync_[round_ % 2];
    const unsigned warp = unsigned(current_) / warpLanes;
    return &warpSync_[warp * 2 + warpRounds_[warp] % 2];
}

void Block::end(cudaError_t code, const std::string& report) {
    if (state_.fault(code))
        writeLine(report);
    ended_ = true;
    leave();
}

// Lets every runnable thread go on to its next meeting or its end, and opens what may open: warp
// by warp, each until its threads wait at a barrier of the block or have returned, then the
// block's barrier.
void Block::schedule() {
    const unsigned warps = (size_ + warpLanes - 1) / warpLanes;
    for (;;) {
        for (unsigned w = 0; w < warps; ++w)
            if (!runWarp(w))
                return;
        if (returned_ == size_ || !openBlockMeeting())
            return;
    }
}

// Runs the threads of one warp until none can go on; false when the block has ended.
bool Block::runWarp(unsigned warp) {
    const unsigned first = warp * warpLanes;
    const unsigned last = std::min(size_, first + warpLanes);
    for (bool opened = true; opened;) {
        if (state_.timedOut)
            return false;
        bool warpWaits = false;
        for (unsigned i = first; i < last; ++i) {
            GpuThread& t = threads_[i];
            if (t.state == State::runnable) {
                resume(i);
                // A fiber's turn may have ended the block or met the watchdog; a split block that
                // ends never comes back here.
                if (!split_ && (ended_ || state_.timedOut))
                    return false;
            }
            warpWaits = warpWaits || (t.state == State::waiting && t.meeting.scope == Scope::warp);
        }
        opened = false;
        for (unsigned i = first; i < last && warpWaits; ++i)
            if (threads_[i].state == State::waiting && threads_[i].meeting.scope == Scope::warp)
                opened = openWarpMeeting(i) || opened;
    }
    return true;
}

// The lanes of `thread`'s warp that its warp operation names, of those the block has.
unsigned Block::members(unsigned thread) const {
    const unsigned base = thread / warpLanes * warpLanes;
    const unsigned lanes = std::min(warpLanes, size_ - base);
    const unsigned existing = lanes == warpLanes ? ~0u : (1u << lanes) - 1;
    const WarpCall& call = threads_[thread].meeting.call;
    if (call.op == WarpOp::activeMask) {
        unsigned here = 0;
        for (unsigned l = 0; l < lanes; ++l)
            if (agrees(thread, base + l))
                here |= 1u << l;
        return here;
    }
    return (call.mask | 1u << (thread % warpLanes)) & existing;
}

// Whether `other` waits at the same meeting as `thread`.
bool Block::agrees(unsigned thread, unsigned other) const { return agrees(threads_[thread], threads_[other]); }

bool Block::agrees(const GpuThread& t, const GpuThread& o) {
    return o.state == State::waiting && o.meeting.scope == t.meeting.scope && o.meeting.site == t.meeting.site &&
           (t.meeting.scope != Scope::warp || o.meeting.call.mask == t.meeting.call.mask);
}

// The lanes of a warp in `lanes`, lowest first.
template <typename Visit>
void forEachLane(unsigned lanes, Visit visit) {
    for (; lanes != 0; lanes &= lanes - 1)
        visit(unsigned(__builtin_ctz(lanes)));
}

bool Block::openWarpMeeting(unsigned thread) {
    const unsigned lanes = members(thread);
    GpuThread* const warp = &threads_[thread / warpLanes * warpLanes];
    const GpuThread& first = threads_[thread];
    std::uint64_t values[warpLanes];
    bool all = true;
    forEachLane(lanes, [&](unsigned l) {
        all = all && agrees(first, warp[l]);
        values[l] = warp[l].meeting.call.value;
    });
    if (!all)
        return false;
    switch (first.meeting.call.op) {
    case WarpOp::shuffle: deliverShuffle<WarpOp::shuffle>(warp, lanes, values); break;
    case WarpOp::shuffleUp: deliverShuffle<WarpOp::shuffleUp>(warp, lanes, values); break;
    case WarpOp::shuffleDown: deliverShuffle<WarpOp::shuffleDown>(warp, lanes, values); break;
    case WarpOp::shuffleXor: deliverShuffle<WarpOp::shuffleXor>(warp, lanes, values); break;
    default: {
        // Votes and reductions give every lane the same result; a match, each lane its own.
        const WarpCall& call = first.meeting.call;
        const std::uint64_t common = combine(call, thread % warpLanes, lanes, values);
        forEachLane(lanes, [&](unsigned l) {
            warp[l].result = call.op == WarpOp::matchAny ? combine(call, l, lanes, values) : common;
            warp[l].state = State::runnable;
        });
    }
    }
    ++warpRounds_[thread / warpLanes];
    return true;
}

template <WarpOp op>
void Block::deliverShuffle(GpuThread* warp, unsigned lanes, const std::uint64_t* values) {
    forEachLane(lanes, [&](unsigned l) {
        GpuThread& t = warp[l];
        const unsigned source = shuffleSource(op, l, t.meeting.call.operand, t.meeting.call.width);
        t.result = values[(lanes >> source & 1) != 0 ? source : l];
        t.state = State::runnable;
    });
}

// Opens a barrier of the block (or, in a cooperative launch, of the grid) where every thread waits
// at it; false after a fault.
bool Block::openBlockMeeting() {
    const GpuThread* const waiting =
        std::find_if(threads_, threads_ + size_, [](const GpuThread& t) { return t.state == State::waiting; });
    bool all = waiting->meeting.scope != Scope::warp;
    for (unsigned i = 0; i < size_ && all; ++i)
        all = agrees(*waiting, threads_[i]);
    if (!all)
        return reportStuck(), false;
    if (waiting->meeting.scope == Scope::grid) {
        const uint3 b = blockIdx;
        const std::string site = std::string(waiting->meeting.call.file) + ":" + std::to_string(waiting->meeting.call.line);
        if (!launch_.cooperative) {
            if (state_.fault(cudaErrorLaunchFailure))
                writeLine("ERROR: kernel " + std::string(launch_.name) + ", block " + describe(b) +
                          ": this_grid().sync() in " + site + " needs a launch by cudaLaunchCooperativeKernel");
            return false;
        }
        GridBarrier& grid = *state_.grid;
        const std::uint64_t blocks = std::uint64_t(launch_.grid.x) * launch_.grid.y * launch_.grid.z;
        std::unique_lock<std::mutex> lock(grid.mutex);
        const std::uint64_t generation = grid.generation;
        if (++grid.arrived == blocks) {
            grid.arrived = 0;
            ++grid.generation;
            grid.opened.notify_all();
        }
        grid.opened.wait(lock, [&] {
            return grid.generation != generation || state_.error != cudaSuccess ||
                   (grid.finished > 0 && grid.arrived + grid.finished == blocks);
        });
        if (grid.generation == generation) {
            lock.unlock();
            if (state_.fault(cudaErrorLaunchFailure))
                writeLine("ERROR: kernel " + std::string(launch_.name) + ", block " + describe(b) +
                          ": its threads wait at this_grid().sync() in " + site +
                          ", but another block returned without reaching it");
            return false;
        }
    }
    for (unsigned i = 0; i < size_; ++i)
        threads_[i].state = State::runnable;
    ++round_;
    return true;
}

std::string Block::waitsAt(const GpuThread& t) const {
    const Meeting& m = t.meeting;
    std::string what = "__syncthreads()";
    if (m.scope == Scope::grid)
        what = "this_grid().sync()";
    if (m.scope == Scope::warp) {
        char mask[32];
        std::snprintf(mask, sizeof mask, " with mask 0x%08x", m.call.mask);
        what = warpOpNames[unsigned(m.call.op)] + std::string(mask);
    }
    return "waits at " + what + " in " + m.call.file + ":" + std::to_string(m.call.line);
}

// Every thread waits, and no meeting can open: names one that waits and one that keeps it waiting,
// as a GPU would hang or go wrong here.
void Block::reportStuck() {
    const auto keptWaiting = [this](unsigned i) -> int {
        const bool warp = threads_[i].meeting.scope == Scope::warp;
        const unsigned lanes = warp ? members(i) : 0;
        const unsigned base = i / warpLanes * warpLanes;
        for (unsigned j = 0; j < size_; ++j) {
            const bool concerned = !warp || (j >= base && j < base + warpLanes && (lanes >> (j - base) & 1));
            if (concerned && !agrees(i, j))
                return int(j);
        }
        return -1;
    };
    unsigned waiting = 0;
    int other = -1;
    for (; waiting < size_ && other < 0; ++waiting)
        if (threads_[waiting].state == State::waiting)
            other = keptWaiting(waiting);
    if (other < 0 || !state_.fault(cudaErrorLaunchFailure))
        return;
    const GpuThread& w = threads_[waiting - 1];
    const GpuThread& o = threads_[unsigned(other)];
    const std::string what = o.state == State::returned ? "returned without reaching it" : waitsAt(o);
    writeLine("ERROR: kernel " + std::string(launch_.name) + ", block " + describe(blockIdx) + ": thread " +
              describe(w.index) + " " + waitsAt(w) + ", but thread " + describe(o.index) + " " + what);
}

bool Block::overflowed(const void* address, std::uintptr_t stackPointer) const {
    const Stack* stack = current_ >= 0 ? threads_[unsigned(current_)].stack : sequenceStack_;
    const auto below = [stack](std::uintptr_t a) {
        return a < std::uintptr_t(stack->bottom()) && a >= std::uintptr_t(stack->mapping);
    };
    return stack != nullptr && (below(std::uintptr_t(address)) || below(stackPointer));
}

std::string Block::stackOverflowReport() const {
    return "ERROR: " + where() + ": the stack of " + std::to_string(stackLimitBytes()) +
           " bytes per GPU thread overflowed; raise it with cudaDeviceSetLimit(cudaLimitStackSize, <bytes>)";
}

std::string Block::where() const {
    return "kernel " + std::string(launch_.name) + ", block " + describe(blockIdx) + ", thread " + describe(threadIdx);
}

// The threads of the block that have not returned, besides the one running.
std::string Block::unfinished() const {
    // In the loops, the threads after this one in the first loop have not started yet; all
    // others wait where the array says, or have returned.
    const unsigned thread = linearIndexOf(threadIdx, launch_.block);
    if (loops_ && (loopRegion.meeting > 0 || thread > 0)) {
        unsigned waiting = 0;
        for (unsigned i = 0; i < size_; ++i)
            if (i != thread && ((loopRegion.meeting == 0 && i > thread) || loopRegion.waiting[i] != returnedThread))
                ++waiting;
        return std::to_string(waiting) + " more waiting";
    }
    if (threads_ == nullptr)
        return std::to_string(size_ - 1 - thread) + " more not yet started";
    return std::to_string(size_ - returned_ - 1) + " more waiting";
}

// After a loop over the threads of a split block that did not leave them all at one meeting:
// opens a warp meeting that a warp has all reached, for that warp and those after it that have
// too, the first first as the scheduler does; or a barrier where every thread waits at it; or
// reports the threads that would wait for ever, as the scheduler does, from records of where each
// waits.
std::uint64_t Block::nextRegion(const unsigned* waiting, const LoopMeeting* meetings) {
    const unsigned warps = (size_ + warpLanes - 1) / warpLanes;
    const auto endOf = [this](unsigned warp) { return std::min(size_, (warp + 1) * warpLanes); };
    // The warp meeting at which all lanes of `warp` wait, or 0.
    const auto warpMeeting = [&](unsigned warp) {
        const unsigned m = waiting[warp * warpLanes];
        if (m == returnedThread || meetings[m].warpOp == blockBarrier)
            return 0u;
        for (unsigned i = warp * warpLanes; i < endOf(warp); ++i)
            if (waiting[i] != m)
                return 0u;
        return m;
    };
    const auto opened = [](unsigned meeting, unsigned first, unsigned last) {
        return std::uint64_t(last) << 48 | std::uint64_t(first) << 32 | meeting;
    };
    for (unsigned w = 0; w < warps; ++w)
        if (const unsigned m = warpMeeting(w); m != 0) {
            unsigned v = w + 1;
            while (v < warps && warpMeeting(v) == m)
                ++v;
            return opened(m, w * warpLanes, endOf(v - 1));
        }
    const unsigned m = waiting[0];
    if (std::all_of(waiting, waiting + size_, [m](unsigned w) { return w == m; }) &&
        (m == returnedThread || meetings[m].warpOp == blockBarrier))
        return opened(m, 0, size_);
    prepareThreads();
    for (unsigned i = 0; i < size_; ++i) {
        GpuThread& t = threads_[i];
        const LoopMeeting& at = meetings[waiting[i]];
        t.state = waiting[i] == returnedThread ? State::returned : State::waiting;
        t.meeting = Meeting{at.warpOp == blockBarrier ? Scope::block : Scope::warp,
                            reinterpret_cast<const void*>(std::uintptr_t(waiting[i])),
                            WarpCall{WarpOp(at.warpOp), ~0u, 0, 0, int(warpLanes), at.file, at.line}};
    }
    reportStuck();
    end(cudaErrorLaunchFailure, "ERROR: " + where() + ": its block's threads wait at meetings that cannot open");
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

// ---- Faults: a signal on a thread that runs a GPU thread ends its block.

const int watchdogSignal = SIGRTMAX - 1;
struct sigaction previousActions[3];
constexpr int faultSignals[3] = {SIGSEGV, SIGBUS, 0};

std::uintptr_t stackPointerOf(void* ucontext) {
#if defined(__x86_64__)
    return std::uintptr_t(static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return std::uintptr_t(static_cast<ucontext_t*>(ucontext)->uc_mcontext.sp);
#else
    return 0;
#endif
}

void onFault(int signal, siginfo_t* info, void* ucontext) {
    Block* block = currentBlock;
    if (block == nullptr || !block->inGpuThread()) {
        // Not a kernel's: the signal's former handling takes it when the access faults again.
        for (unsigned i = 0; faultSignals[i] != 0; ++i)
            if (faultSignals[i] == signal)
                sigaction(signal, &previousActions[i], nullptr);
        return;
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", info->si_addr);
    if (block->overflowed(info->si_addr, stackPointerOf(ucontext)))
        block->end(cudaErrorHardwareStackError, block->stackOverflowReport());
    block->end(cudaErrorIllegalAddress, "ERROR: " + block->where() + ": illegal memory access at address " + address);
}

void onWatchdog(int, siginfo_t*, void*) {
    Block* block = currentBlock;
    if (block != nullptr && block->inGpuThread())
        block->end(cudaErrorLaunchTimeout, "ERROR: " + block->where() + " still running after CPU_RUNTIME_WATCHDOG=" +
                                               std::to_string(watchdogSeconds()) + " seconds, " + block->unfinished() +
                                               " in its block");
}

// The stack a signal handler runs on, so that it can run when a GPU thread's stack is full. A
// thread that brings one of its own keeps it.
class SignalStack {
public:
    SignalStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;
        memory_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        stack_t ours{};
        ours.ss_sp = memory_;
        ours.ss_size = bytes;
        sigaltstack(&ours, nullptr);
    }
    ~SignalStack() {
        if (memory_ == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, bytes);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    static constexpr std::size_t bytes = 64 * 1024;
    void* memory_ = nullptr;
};

// Installs the handlers once. Under AddressSanitizer or ThreadSanitizer the sanitizer's own report
// of a fault, which names the allocation concerned, takes the place of ours.
void handleFaults() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = &onWatchdog;
        sigaction(watchdogSignal, &action, nullptr);
        if (sanitizerReportsFaults())
            return;
        action.sa_sigaction = &onFault;
        for (unsigned i = 0; faultSignals[i] != 0; ++i)
            sigaction(faultSignals[i], &action, &previousActions[i]);
    });
    thread_local SignalStack signalStack;
}

void runBlocks(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last,
               unsigned depth) {
    handleFaults();
    const dim3 g = launch.grid;
    gridDim = g;
    blockDim = launch.block;
    const DynamicShared shared(launch.sharedBytes);
    for (std::uint64_t i = first; i < last && state.error.load(std::memory_order_relaxed) == cudaSuccess && !state.timedOut;
         ++i) {
        blockIdx = uint3{unsigned(i % g.x), unsigned(i / g.x % g.y), unsigned(i / g.x / g.y)};
        Block(launch, state, depth).run();
        if (state.grid) {
            std::lock_guard<std::mutex> lock(state.grid->mutex);
            ++state.grid->finished;
            state.grid->opened.notify_all();
        }
    }
}

}  // namespace

namespace cpu_runtime {
namespace detail {

bool LaunchState::fault(cudaError_t code) {
    cudaError_t none = cudaSuccess;
    const bool first = error.compare_exchange_strong(none, code);
    if (grid) {
        std::lock_guard<std::mutex> lock(grid->mutex);
        grid->opened.notify_all();
    }
    return first;
}

void runBlockRange(const KernelLaunch& launch, LaunchState& state, std::uint64_t first, std::uint64_t last) {
    if (state.watched) {
        std::lock_guard<std::mutex> lock(state.runnersMutex);
        state.runners.push_back(pthread_self());
    }
    runBlocks(launch, state, first, last, 0);
    if (state.watched) {
        std::lock_guard<std::mutex> lock(state.runnersMutex);
        state.runners.erase(std::find(state.runners.begin(), state.runners.end(), pthread_self()));
    }
}

void interruptRunners(LaunchState& state) {
    std::lock_guard<std::mutex> lock(state.runnersMutex);
    for (pthread_t runner : state.runners)
        pthread_kill(runner, watchdogSignal);
}

bool insideGpuThread() { return currentBlock != nullptr && currentBlock->inGpuThread(); }

void endGpuThreadWithFault(cudaError_t code, const char* what) {
    thread_local std::string report;  // kept: the GPU thread never comes back to free it
    report = "ERROR: " + currentBlock->where() + ": " + what;
    currentBlock->end(code, report);
}

// As on a GPU built with -rdc=true, where the parent may wait for its child grid: the child runs
// here, on stacks of its own, and the parent's built-in variables come back afterwards.
void runChildGrid(const KernelLaunch& launch) {
    Block& parent = *currentBlock;
    const uint3 thread = threadIdx, block = blockIdx;
    const dim3 blocks = blockDim, grid = gridDim;
    const bool reached = barrierReached;
    void* const shared = workerDynamicShared;
    LaunchState state;
    parent.leaveForChild();
    runBlocks(launch, state, 0, std::uint64_t(launch.grid.x) * launch.grid.y * launch.grid.z, parent.depth() + 1);
    parent.returnFromChild();
    threadIdx = thread;
    blockIdx = block;
    blockDim = blocks;
    gridDim = grid;
    barrierReached = reached;
    workerDynamicShared = shared;
    // A fault in the child ends the whole launch, as it ends a GPU's context.
    if (state.error != cudaSuccess)
        parent.end(state.error, "ERROR: " + parent.where() + ": its child grid of kernel " + launch.name + " failed");
}

void syncThreads(const char* file, int line) noexcept {
    const void* site = __builtin_return_address(0);
    if (currentBlock != nullptr)
        currentBlock->wait(Meeting{Scope::block, site, WarpCall{WarpOp::sync, 0, 0, 0, 0, file, line}});
}

void syncGrid(const char* file, int line) {
    const void* site = __builtin_return_address(0);
    if (currentBlock != nullptr)
        currentBlock->wait(Meeting{Scope::grid, site, WarpCall{WarpOp::sync, 0, 0, 0, 0, file, line}});
}

std::uint64_t warpMeet(WarpOp op, unsigned mask, std::uint64_t value, int operand, int width, const char* file,
                       int line) noexcept {
    const void* site = __builtin_return_address(0);
    if (currentBlock == nullptr)
        return 0;
    return currentBlock->wait(Meeting{Scope::warp, site, WarpCall{op, mask, value, operand, width, file, line}});
}

}  // namespace detail
}  // namespace cpu_runtime

// ---- What the threads that the compiler has split call.

SplitThread cpu_runtime_split_form(void (*)(const void*), const char*) noexcept { return nullptr; }

SplitBlock cpu_runtime_split_loops(void (*)(const void*), const char*) noexcept { return nullptr; }

void* cpu_runtime_split_first_frame(std::size_t bytes) noexcept { return currentBlock->firstSplitFrame(bytes); }

std::uint64_t cpu_runtime_split_next_region(const unsigned* waiting, const LoopMeeting* meetings) noexcept {
    return currentBlock->nextRegion(waiting, meetings);
}


// A device assert that fails prints what a GPU prints and ends its launch with cudaErrorAssert;
// on the host, the C library's assert does as always.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
    if (insideGpuThread()) {
        const uint3 b = blockIdx, t = threadIdx;
        char text[64];
        std::snprintf(text, sizeof text, ": block: [%u,%u,%u], thread: [%u,%u,%u]", b.x, b.y, b.z, t.x, t.y, t.z);
        currentBlock->end(cudaErrorAssert, std::string(file) + ":" + std::to_string(line) + ": " + function + text +
                                               " Assertion `" + assertion + "` failed.");
    }
    using AssertFail = void (*)(const char*, const char*, unsigned int, const char*);
    const auto libraryAssertFail = reinterpret_cast<AssertFail>(dlsym(RTLD_NEXT, "__assert_fail"));
    if (libraryAssertFail != nullptr)
        libraryAssertFail(assertion, file, line, function);
    std::abort();
}
