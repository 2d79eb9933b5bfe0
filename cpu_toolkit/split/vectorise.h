// GPU threads on vector lanes: the loop form's loops over a row of a block's threads, which
// between meetings depend on each other in nothing a correct kernel may rely on, given to LLVM's
// loop vectoriser, so that one vector instruction runs several threads, threadIdx.x fastest, with
// a scalar remainder. What it cannot vectorise stays a loop of one thread at a time, with the reason.
#pragma once

#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/PassManager.h"

#include <string>

namespace split {

// Marks `loop`, which runs a row's threads and ends at `latch`, as such a loop; where
// `independent`, its iterations may run at once: every memory access in it is of one thread.
void markThreadLoop(llvm::Loop& loop, llvm::BranchInst& latch, bool independent);

// What the vectoriser made of the thread loops of a loops function.
struct Vectorised {
    unsigned loops = 0;       // the thread loops
    unsigned vectorised = 0;  // those that run several threads per vector instruction
    unsigned width = 0;       // the most threads per vector instruction
    std::string why;          // why the first of the others runs one thread at a time
};

// What the compile's vectoriser made of the runtime's loop over a row of threads in
// `runThreads`, the function that runs the threads of a kernel that never meet.
Vectorised threadsNeverMeeting(llvm::Function& runThreads);

// Vectorises the thread loops of `loops`. Where it vectorised any, `loops` runs the scalar form
// instead, a copy made before, where the runtime asks for it (CPU_RUNTIME_SCALAR=1).
Vectorised vectoriseThreadLoops(llvm::Function& loops, llvm::FunctionAnalysisManager& am);

}  // namespace split
