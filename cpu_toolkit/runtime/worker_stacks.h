// The stacks of a worker's GPU threads (worker_stacks.cpp), with what else each worker keeps for
// its blocks' threads: their ThreadSanitizer fibers and the frames of split threads.
#pragma once

#include "runtime.h"

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace cpu_runtime {
namespace detail {

// Below each GPU thread's stack: address space no access may touch, so that an overflow, even by
// a large frame, faults instead of writing over other memory.
constexpr std::size_t guardBytes = std::size_t(1) << 20;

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
    ~WorkerStacks();

    Stack& stack(unsigned depth, unsigned slot);

    // The ThreadSanitizer fiber of one GPU thread slot.
    void* raceCheckFiber(unsigned depth, unsigned thread);

    // The frames of a split block's GPU threads at one depth: `bytes` in all, one after another.
    char* frames(unsigned depth, std::size_t bytes);
    static constexpr std::size_t frameAlignment = 64;

    // Whether `p` lies in the frames of the split block at `depth`.
    bool holdsFrame(unsigned depth, const void* p) const {
        if (frames_.size() <= depth)
            return false;
        const Frames& f = frames_[depth];
        const char* c = static_cast<const char*>(p);
        return c >= f.memory.get() && c < f.memory.get() + f.bytes;
    }

    // For the race checker: a worker's blocks come one after another, and its GPU threads are
    // ordered after what it did before the block (its shared memory's allocation, say).
    char blockStart = 0;
    char blocksEnded = 0;

private:
    static void release(Stack& stack);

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

}  // namespace detail
}  // namespace cpu_runtime
