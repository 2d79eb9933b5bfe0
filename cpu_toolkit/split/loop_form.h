// The loop form of a thread function: loops over a block's threads, one from the start to their
// first meetings, then one for each meeting that opens, over the threads that wait at it; what a
// region of the code leaves for a later one is computed again there or kept in an array per value,
// one element per thread.
#pragma once

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/InstrTypes.h"

namespace split {

// A copy of `thread` that runs every thread of the running block, or null where loops cannot: a
// loop over them from the start to their first meetings, then one for each meeting that opens,
// over the threads that wait at it, until all have returned. Each thread notes in an array where
// it waits (meeting k from 1, or 0 once it has returned); where all wait at one meeting the next
// loop follows at once, else the runtime chooses it, as its scheduler opens meetings, or reports
// the threads that wait for ever. What a region takes from an earlier one is computed again or
// stored by each thread in its element of an array for that value, in memory the runtime
// provides.
llvm::Function* makeLoops(llvm::Function& thread, llvm::ArrayRef<llvm::CallBase*> meetings);

}  // namespace split
