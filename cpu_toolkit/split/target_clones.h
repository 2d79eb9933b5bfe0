// The launches' functions compiled for each processor target of plugin_contract.h: a copy of the
// function per target after the baseline, with that target's instructions, and in place of its
// address the choice among them that the runtime makes at start (CPU_RUNTIME_CHOSEN_TARGET).
#pragma once

#include "plugin_contract.h"

#include "llvm/IR/PassManager.h"

namespace split {

// The copy of `f` for `target`, a later one than the baseline, made once: the function itself
// stays the baseline's.
llvm::Function* copyFor(llvm::Function& f, cpu_runtime::detail::Target target);

// Once inlining and simplification are done, before the vectorisers: each request for a launch's
// function compiled for the processor (CPU_RUNTIME_TARGET_REQUEST) is answered by the choice among
// its copies, which are vectorised each for its own target, all from the very code that the
// baseline's is made of.
struct CloneLaunchesForTargets : llvm::PassInfoMixin<CloneLaunchesForTargets> {
    llvm::PreservedAnalyses run(llvm::Module& m, llvm::ModuleAnalysisManager&);
};

// After the split: each split form's address, where a launch takes it, is the choice among its
// copies, made before the forms' own clean-up and vectorisation.
struct CloneSplitsForTargets : llvm::PassInfoMixin<CloneSplitsForTargets> {
    llvm::PreservedAnalyses run(llvm::Module& m, llvm::ModuleAnalysisManager&);
};

}  // namespace split
