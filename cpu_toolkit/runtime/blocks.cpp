// The block scheduler: a block's GPU threads on one worker, one after another, in contexts of their
// own or as the compiler split them, and the meetings at barriers and warp operations that it opens.
#include "blocks.h"

#include "clusters.h"
#include "warp_arithmetic.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

thread_local WorkerStacks workerStacks;

unsigned linearIndexOf(uint3 i, dim3 block) { return i.x + block.x * (i.y + block.y * i.z); }

std::string describe(uint3 i) {
    return "(" + std::to_string(i.x) + "," + std::to_string(i.y) + "," + std::to_string(i.z) + ")";
}

// Writes one report line to standard error with a single write, which a signal handler may do.
void writeLine(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

namespace cpu_runtime {
namespace detail {

thread_local Block* currentBlock = nullptr;

bool LaunchState::fault(cudaError_t code) {
    cudaError_t none = cudaSuccess;
    const bool first = error.compare_exchange_strong(none, code);
    if (grid) {
        std::lock_guard<std::mutex> lock(grid->mutex);
        grid->opened.notify_all();
    }
    if (clusters)
        clusters->wake();
    return first;
}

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
    if (form_ != BlockForm::coroutines && threads_ != nullptr && !ended_)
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
    if (block.form_ == BlockForm::loops) {
        block.launch_.loops(block.launch_.task);
    } else if (block.form_ == BlockForm::coroutines) {
        block.runCoroutines();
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

// The coroutines all run on the first stack, each from its meeting to the next.
void Block::runCoroutines() {
    prepareThreads();
    coroutineFrames = CoroutineFrames{};
    for (unsigned i = 0; i < size_; ++i)
        threads_[i].stack = sequenceStack_;
    schedule();
}

// Runs a GPU thread's coroutine to its next meeting or its end: its first part, or the part
// after the meeting it waited at, through the resume function that the coroutine's frame starts
// with.
void Block::resumeCoroutine(unsigned thread) {
    GpuThread& t = threads_[thread];
    t.arrived = false;
    coroutineAtMeeting = &t;
    if (t.coroutine == nullptr)
        t.coroutine = launch_.coroutine(launch_.task);
    else
        reinterpret_cast<void (*)(void*)>(*static_cast<void**>(t.coroutine))(t.coroutine);
    if (t.arrived)
        t.state = State::waiting;
    else
        returned(thread);
}

// The memory of a split block: for its loops, their arrays; for its coroutines, the first thread's
// frame, with room for the frames of all, the others' taken in turn. What a frame keeps across
// meetings would be on a GPU thread's stack.
void* Block::splitMemory(std::size_t bytes) {
    if (bytes > stackLimitBytes())
        end(cudaErrorHardwareStackError, stackOverflowReport());
    constexpr std::size_t alignment = WorkerStacks::frameAlignment;
    const std::size_t stride = (bytes + alignment - 1) / alignment * alignment;
    char* const frames = workerStacks.frames(depth_, stride * size_);
    coroutineFrames = CoroutineFrames{frames + stride, stride};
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
    if (form_ == BlockForm::coroutines)
        return resumeCoroutine(thread);
    switchTo(t.context, *t.stack, workerStacks.raceCheckFiber(depth_, thread));
}

std::uint64_t Block::wait(const Meeting& meeting) {
    if (form_ != BlockForm::fibers)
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
    if (meeting.scope == Scope::cluster && state_.clusters)
        return state_.clusters->barrierSync();
    if (meeting.scope != Scope::warp)
        return &barrierSync_[round_ % 2];
    const unsigned warp = unsigned(current_) / warpLanes;
    return &warpSync_[warp * 2 + warpRounds_[warp] % 2];
}

void Block::end(cudaError_t code, const std::string& report) {
    fail(code, report);
    ended_ = true;
    leave();
}

void Block::fail(cudaError_t code, const std::string& report) {
    if (state_.fault(code))
        writeLine(report);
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
                // A fiber's turn may have ended the block or met the watchdog; a block of
                // coroutines that ends never comes back here.
                if (form_ != BlockForm::coroutines && (ended_ || state_.timedOut))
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

// A barrier is one call site. Lanes meet at warp operations as PTX has them since sm_70: the
// same operation (a shuffle's mode, a vote's, a reduction's and its signedness) with the same
// mask, reached at any call site; __activemask() names the lanes at one call.
bool Block::agrees(const GpuThread& t, const GpuThread& o) {
    if (o.state != State::waiting || o.meeting.scope != t.meeting.scope)
        return false;
    const bool sameSite = o.meeting.site == t.meeting.site;
    if (t.meeting.scope != Scope::warp)
        return sameSite;
    const WarpCall& a = t.meeting.call;
    const WarpCall& b = o.meeting.call;
    if (a.op != b.op || a.mask != b.mask)
        return false;
    const bool reduction = a.op >= WarpOp::reduceAdd && a.op <= WarpOp::reduceXor;
    return a.op == WarpOp::activeMask ? sameSite : !reduction || a.operand == b.operand;
}

// Whether `other` is one of the threads that `thread`'s meeting waits for: the lanes of its mask,
// the threads of the block that have not returned (a GPU since sm_70 counts those as arrived at
// its barriers, and since sm_90 at its cluster's), or all threads, for the grid's barrier.
bool Block::concerns(unsigned thread, unsigned other) const {
    const Meeting& m = threads_[thread].meeting;
    if (m.scope == Scope::block || m.scope == Scope::cluster)
        return threads_[other].state != State::returned;
    const unsigned base = thread / warpLanes * warpLanes;
    return m.scope == Scope::grid ||
           (other >= base && other < base + warpLanes && (members(thread) >> (other - base) & 1));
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

// Opens a barrier of the block where every thread that has not returned waits at it (or, in a
// cooperative launch, one of the grid, where every thread does); false after a fault.
bool Block::openBlockMeeting() {
    const GpuThread* const waiting =
        std::find_if(threads_, threads_ + size_, [](const GpuThread& t) { return t.state == State::waiting; });
    const unsigned first = unsigned(waiting - threads_);
    bool all = waiting->meeting.scope != Scope::warp;
    for (unsigned i = 0; i < size_ && all; ++i)
        all = !concerns(first, i) || agrees(first, i);
    if (!all)
        return reportStuck(), false;
    if (waiting->meeting.scope == Scope::grid && !passGridBarrier(waiting->meeting))
        return false;
    if (waiting->meeting.scope == Scope::cluster && !passClusterBarrier())
        return false;
    for (unsigned i = 0; i < size_; ++i)
        if (threads_[i].state == State::waiting)
            threads_[i].state = State::runnable;
    ++round_;
    return true;
}

// The grid's barrier, for the block whose threads have all arrived at it: false, with a report,
// where the launch is not cooperative or another block returned without reaching it.
bool Block::passGridBarrier(const Meeting& meeting) {
    const uint3 b = blockIdx;
    const std::string site = std::string(meeting.call.file) + ":" + std::to_string(meeting.call.line);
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
    return true;
}

// The cluster's barrier, for the block whose threads have all arrived at it; of the block alone
// where it is a cluster of one.
bool Block::passClusterBarrier() { return state_.clusters == nullptr || state_.clusters->sync(); }

std::string Block::waitsAt(const GpuThread& t) const {
    const Meeting& m = t.meeting;
    std::string what = "__syncthreads()";
    if (m.scope == Scope::grid)
        what = "this_grid().sync()";
    if (m.scope == Scope::cluster)
        what = "this_cluster().sync()";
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
        for (unsigned j = 0; j < size_; ++j)
            if (concerns(i, j) && !agrees(i, j))
                return int(j);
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

// The running thread's stack, or the frame it keeps across meetings, is its local memory.
AddressSpace Block::spaceOf(const void* p) const {
    const char* c = static_cast<const char*>(p);
    const char* shared = static_cast<const char*>(workerDynamicShared);
    if (shared != nullptr && c >= shared && c < shared + launch_.sharedBytes)
        return AddressSpace::shared;
    const Stack* stack = current_ >= 0 ? threads_[unsigned(current_)].stack : sequenceStack_;
    const bool onStack = stack != nullptr && c >= stack->bottom() && c < stack->top();
    return onStack || workerStacks.holdsFrame(depth_, p) ? AddressSpace::local : AddressSpace::global;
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
    if (form_ == BlockForm::loops && (loopRegion.meeting > 0 || thread > 0)) {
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

// After a loop over the threads of a block in loops that did not leave them all at one meeting:
// opens a warp meeting that a warp has all reached, for that warp and those after it that have
// too, the first first as the scheduler does; or a barrier where every thread that has not
// returned waits at it; or reports the threads that would wait for ever, as the scheduler does,
// from records of where each waits.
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
        return std::uint64_t(last) << openedLastShift | std::uint64_t(first) << openedFirstShift | meeting;
    };
    for (unsigned w = 0; w < warps; ++w)
        if (const unsigned m = warpMeeting(w); m != 0) {
            unsigned v = w + 1;
            while (v < warps && warpMeeting(v) == m)
                ++v;
            return opened(m, w * warpLanes, endOf(v - 1));
        }
    // A barrier opens where every thread that has not returned waits at it.
    const unsigned* const firstWaiting =
        std::find_if(waiting, waiting + size_, [](unsigned w) { return w != returnedThread; });
    const unsigned m = firstWaiting == waiting + size_ ? returnedThread : *firstWaiting;
    if (std::all_of(waiting, waiting + size_, [m](unsigned w) { return w == m || w == returnedThread; }) &&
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

bool insideGpuThread() { return currentBlock != nullptr && currentBlock->inGpuThread(); }

AddressSpace blockSpaceOf(const void* p) {
    return insideGpuThread() ? currentBlock->spaceOf(p) : AddressSpace::global;
}

void endGpuThreadWithFault(cudaError_t code, const char* what) {
    thread_local std::string report;  // kept: the GPU thread never comes back to free it
    report = "ERROR: " + currentBlock->where() + ": " + what;
    currentBlock->end(code, report);
}

void trap() noexcept {
    if (insideGpuThread())
        endGpuThreadWithFault(cudaErrorIllegalInstruction, "executed __trap()");
    std::abort();
}

void barrierOfSomeThreads(unsigned id, unsigned count, const char* file, int line) noexcept {
    const std::string what = "__barrier_sync_count(" + std::to_string(id) + ", " + std::to_string(count) + ") in " +
                             file + ":" + std::to_string(line) +
                             ": a barrier of some of the block's threads is not provided";
    if (insideGpuThread())
        endGpuThreadWithFault(cudaErrorLaunchFailure, what.c_str());
    std::abort();
}

void syncThreads(const char* file, int line) noexcept {
    const void* site = __builtin_return_address(0);
    if (currentBlock != nullptr)
        currentBlock->wait(Meeting{Scope::block, site, WarpCall{WarpOp::sync, 0, 0, 0, 0, file, line}});
}

bool inCooperativeLaunch() { return currentBlock != nullptr && currentBlock->cooperative(); }

void syncGrid(const char* file, int line) {
    const void* site = __builtin_return_address(0);
    if (currentBlock != nullptr)
        currentBlock->wait(Meeting{Scope::grid, site, WarpCall{WarpOp::sync, 0, 0, 0, 0, file, line}});
}

void syncCluster(const char* file, int line) {
    const void* site = __builtin_return_address(0);
    if (currentBlock != nullptr)
        currentBlock->wait(Meeting{Scope::cluster, site, WarpCall{WarpOp::sync, 0, 0, 0, 0, file, line}});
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

ThreadCoroutine CPU_RUNTIME_COROUTINE_REQUEST(void (*)(const void*), const char*) noexcept { return nullptr; }

BlockLoops CPU_RUNTIME_LOOPS_REQUEST(void (*)(const void*), const char*) noexcept { return nullptr; }

void* CPU_RUNTIME_SPLIT_MEMORY(std::size_t bytes) noexcept { return currentBlock->splitMemory(bytes); }

unsigned CPU_RUNTIME_LOOPS_SCALAR() noexcept { return scalarForced() ? 1 : 0; }

std::uint64_t CPU_RUNTIME_LOOPS_NEXT_REGION(const unsigned* waiting, const LoopMeeting* meetings) noexcept {
    return currentBlock->nextRegion(waiting, meetings);
}
