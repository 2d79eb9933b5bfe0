// The stacks of a worker's GPU threads: mapped with a guard below each, kept for the blocks that
// follow; the race checker's fibers and the frames of split threads, kept likewise.
#include "worker_stacks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

using namespace cpu_runtime::detail;

namespace {

// Rounds up to whole pages, which mprotect and munmap work in: with 4096-byte pages, 5000 becomes
// 8192, while 8192 stays as it is.
std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Stacks and fibers are raw handles and must be released here; the frames free themselves through
// their unique_ptr.
WorkerStacks::~WorkerStacks() {
    for (std::deque<Stack>& depth : stacks_)
        for (Stack& stack : depth)
            release(stack);
    for (void* fiber : raceCheckFibers_)
        destroyRaceCheckFiber(fiber);
}

Stack& WorkerStacks::stack(unsigned depth, unsigned slot) {
    if (stacks_.size() <= depth)
        stacks_.resize(depth + 1);
    std::deque<Stack>& stacks = stacks_[depth];
    if (stacks.size() <= slot)
        stacks.resize(slot + 1);
    Stack& stack = stacks[slot];
    const std::size_t bytes = pageRounded(stackLimitBytes());
    // A new slot has zero bytes, so it takes the same path as a stack whose limit has changed. The
    // old mapping goes first, so no thread may still be running on it.
    if (stack.bytes != bytes) {
        release(stack);
        void* mapping = mmap(nullptr, guardBytes + bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) {
            std::fprintf(stderr, "ERROR: no memory for the stacks of a block's GPU threads\n");
            std::exit(1);
        }
        // The guard takes the low end because stacks grow downwards; the usable bytes start right
        // above it.
        mprotect(mapping, guardBytes, PROT_NONE);
        stack = Stack{static_cast<char*>(mapping), bytes};
    }
    return stack;
}

void* WorkerStacks::raceCheckFiber(unsigned depth, unsigned thread) {
    if (!raceCheckActive())
        return nullptr;
    // One flat index for both numbers: `thread` must stay below maxBlockThreads, or it would share
    // a fiber with the next depth.
    const std::size_t slot = std::size_t(depth) * maxBlockThreads + thread;
    if (raceCheckFibers_.size() <= slot)
        raceCheckFibers_.resize(slot + 1, nullptr);
    if (raceCheckFibers_[slot] == nullptr)
        raceCheckFibers_[slot] = createRaceCheckFiber();
    return raceCheckFibers_[slot];
}

// The buffer only grows, and growing does not copy: earlier pointers and frame contents at this
// depth are then gone.
char* WorkerStacks::frames(unsigned depth, std::size_t bytes) {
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

// Resetting to an empty Stack makes a second release harmless and has stack() map the slot afresh.
void WorkerStacks::release(Stack& stack) {
    if (stack.mapping != nullptr)
        munmap(stack.mapping, guardBytes + stack.bytes);
    stack = Stack{};
}

}  // namespace detail
}  // namespace cpu_runtime
