// The pass's remarks: for each launch, how its blocks' threads run, named by the kernel's source
// name and pointing at the kernel's definition, with the launch's line in the text.
#pragma once

#include "plugin_contract.h"
#include "vectorise.h"

#include "llvm/IR/Instructions.h"
#include "llvm/IR/PassManager.h"

#include <string>

namespace split {

// The pass's name, as -passes= and the remarks' options take it.
constexpr const char* passName = "cpu-runtime-split";

// Reports the form a launch's thread function was split into (`why` it runs on fibers, if so) at
// each kernel it runs: for a launch by the kernel's name (kernel<<<...>>>), the kernel inlined
// into `thread`; for cudaLaunchKernel, every kernel registered here with the launcher that makes
// `request`. -Rpass=cpu-runtime-split shows the split ones, -Rpass-missed=cpu-runtime-split the
// others. Of loops, and of a kernel whose threads never meet (the runtime's loop over a row of
// them), a remark says how many of its loops over threads run several threads per vector
// instruction (-Rpass), and why the others do not (-Rpass-missed).
void reportSplit(llvm::ModuleAnalysisManager& am, llvm::CallInst& request, llvm::Function& thread,
                 cpu_runtime::detail::BlockForm form, const std::string& why, const Vectorised& vectorised);

}  // namespace split
