// What both split forms are made of: a copy of the thread function to reshape, the runtime's
// functions it calls, and the inlining of those that the runtime's headers define.
#pragma once

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

namespace split {

// Marks the functions this pass made, for the clean-up after the coroutine lowering.
constexpr const char* splitAttribute = "cpu-runtime-split";

// The runtime's function `name`, declared where the module has none.
llvm::Function* runtimeFunction(llvm::Module& m, const char* name, llvm::Type* result,
                                llvm::ArrayRef<llvm::Type*> params);

// A copy of `thread` that returns `result`, named after it with `suffix`, for this pass to
// reshape and clean up: `map` takes the thread's values to the copy's, `returns` gets the
// copy's returns.
llvm::Function* copyOfThread(llvm::Function& thread, llvm::Type* result, const char* suffix,
                             llvm::ValueToValueMapTy& map, llvm::SmallVectorImpl<llvm::ReturnInst*>& returns);

// Inlines the calls of the runtime's functions that its headers define: a few loads and stores
// each.
void inlineRuntimeCalls(llvm::ArrayRef<llvm::CallInst*> calls);

}  // namespace split
