// The coroutine form of a thread function: one GPU thread as a stackless coroutine that gives way
// at each meeting. LLVM's coroutine lowering, which runs after this pass, lays out the frame of
// what lives across meetings and builds the resume function.
#pragma once

#include "llvm/IR/Function.h"

namespace split {

// A copy of `thread` that returns its coroutine handle: it starts one GPU thread, which runs
// until its first meeting or its end. Each meeting becomes a report of the meeting to the
// runtime and a suspension; the runtime resumes the thread when the meeting opens. Null where
// the copy it made is not sound IR.
llvm::Function* makeCoroutine(llvm::Function& thread);

}  // namespace split
