#include "remarks.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/Demangle/Demangle.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Module.h"

#include <cstdlib>

using namespace llvm;
using namespace cpu_runtime::detail;

namespace split {
namespace {

// A function's name as its source writes it, with its namespaces and template arguments; its
// parameters and result left out.
std::string sourceName(StringRef symbol) {
    const std::string mangled = symbol.str();  // the demangler keeps pointers into it
    ItaniumPartialDemangler demangler;
    if (demangler.partialDemangle(mangled.c_str()) || !demangler.isFunction())
        return mangled;
    std::size_t size = 0;
    char* name = demangler.getFunctionName(nullptr, &size);
    if (name == nullptr)
        return mangled;
    std::string result(name);
    std::free(name);
    return result;
}

// The line of the user's source that `where` is inlined into.
DILocation* outermost(const DebugLoc& where) {
    DILocation* site = where.get();
    while (site != nullptr && site->getInlinedAt() != nullptr)
        site = site->getInlinedAt();
    return site;
}

DiagnosticLocation inUsersSource(const Instruction& i) { return DiagnosticLocation(DebugLoc(outermost(i.getDebugLoc()))); }

// " (launch at file:line)", of the user's source that `where` is inlined into; empty where the
// code has no lines, which clang tracks wherever remarks are asked for.
std::string launchAt(const DebugLoc& where, const char* what = "launch at ") {
    const DILocation* site = outermost(where);
    if (site == nullptr || site->getLine() == 0)
        return "";
    return (Twine(" (") + what + site->getFilename() + ":" + Twine(site->getLine()) + ")").str();
}

// Whether `s` is LaunchTask::call of the runtime's launch.h, which calls a launch's body; the
// body that nvcc writes at a launch calls the kernel by its name. Without -g, where clang tracks
// lines only for the remarks, a subprogram has its name and file, no linkage name.
bool callsTheBody(const DISubprogram* s) {
    return s != nullptr && (s->getName() == "call" || s->getName().starts_with("call<")) &&
           s->getFilename().ends_with("cpu_runtime/launch.h");
}

// The kernel that a launch's body calls, inlined into `thread`, or null: its code is inlined into
// the body (a lambda), which is inlined into LaunchTask::call.
Function* kernelOf(Function& thread) {
    const auto inBody = [](const DILocation* l) {
        const DISubprogram* s = l->getScope()->getSubprogram();
        return s != nullptr && s->getName().starts_with("operator()");
    };
    for (Instruction& i : instructions(thread)) {
        SmallVector<const DILocation*, 8> chain;
        for (const DILocation* l = i.getDebugLoc().get(); l != nullptr; l = l->getInlinedAt())
            chain.push_back(l);
        for (std::size_t k = 2; k < chain.size(); ++k)
            if (callsTheBody(chain[k]->getScope()->getSubprogram()) && inBody(chain[k - 1])) {
                const DISubprogram* kernel = chain[k - 2]->getScope()->getSubprogram();
                for (Function& f : *thread.getParent())
                    if (f.getSubprogram() == kernel && !f.isDeclaration())
                        return &f;
                return nullptr;  // inlined everywhere, and gone
            }
    }
    return nullptr;
}

// The calls that register a kernel for cudaLaunchKernel (and the calls that take a kernel by its
// address) with a launcher that makes `request`, one per kernel.
SmallVector<CallInst*, 4> registrationsFor(CallInst& request) {
    SmallVector<CallInst*, 4> found;
    Function* registerKernel = request.getModule()->getFunction(registerKernelSymbol);
    Function* maker = request.getFunction();
    if (registerKernel == nullptr)
        return found;
    const auto makes = [&](const Function* launcher) {
        return launcher == maker || any_of(maker->users(), [&](const User* u) {
                   const auto* call = dyn_cast<CallBase>(u);
                   return call && call->getFunction() == launcher && call->getCalledFunction() == maker;
               });
    };
    SmallPtrSet<const Value*, 4> kernels;
    for (User* user : registerKernel->users()) {
        auto* call = dyn_cast<CallInst>(user);
        if (call == nullptr || call->getCalledFunction() != registerKernel || call->arg_size() < 2)
            continue;
        const Value* kernel = call->getArgOperand(0)->stripPointerCasts();
        const auto* launcher = dyn_cast<Function>(call->getArgOperand(1)->stripPointerCasts());
        if (isa<Function>(kernel) && launcher && makes(launcher) && kernels.insert(kernel).second)
            found.push_back(call);
    }
    return found;
}

// The remark of a verdict, on the function `at` at `where` (none: clang then points at the
// definition of `at`).
void emit(ModuleAnalysisManager& am, Function& at, const DiagnosticLocation& where, BlockForm form,
          const std::string& kernel, const std::string& site, const std::string& why, const Vectorised& vectorised) {
    auto& functions = am.getResult<FunctionAnalysisManagerModuleProxy>(*at.getParent()).getManager();
    OptimizationRemarkEmitter& remarks = functions.getResult<OptimizationRemarkEmitterAnalysis>(at);
    BasicBlock* block = &at.getEntryBlock();
    if (form != BlockForm::fibers)
        remarks.emit(OptimizationRemark(passName, "Split", where, block)
                     << "GPU threads of kernel " << kernel << " run without fibers, "
                     << (form == BlockForm::loops ? "in loops over them" : "as coroutines") << site);
    else if (!why.empty())
        remarks.emit(OptimizationRemarkMissed(passName, "NotSplit", where, block)
                     << "GPU threads of kernel " << kernel << " run on fibers: " << why << site);
    if (vectorised.loops == 0)
        return;
    const std::string of = " of " + std::to_string(vectorised.loops) + " loops over them";
    if (vectorised.vectorised > 0)
        remarks.emit(OptimizationRemark(passName, "Vectorised", where, block)
                     << "GPU threads of kernel " << kernel << " run " << std::to_string(vectorised.width)
                     << " per vector instruction in " << std::to_string(vectorised.vectorised) << of << site);
    if (vectorised.vectorised < vectorised.loops)
        remarks.emit(OptimizationRemarkMissed(passName, "NotVectorised", where, block)
                     << "GPU threads of kernel " << kernel << " run one at a time in "
                     << std::to_string(vectorised.loops - vectorised.vectorised) << of << ": " << vectorised.why
                     << site);
}

}  // namespace

void reportSplit(ModuleAnalysisManager& am, CallInst& request, Function& thread, BlockForm form,
                 const std::string& why, const Vectorised& vectorised) {
    if (form == BlockForm::fibers && why.empty() && vectorised.loops == 0)
        return;
    // At the kernel's definition, with the launch's line: clang points at a function's definition
    // also where the source it compiles comes through a pipe, as from the toolkit's nvcc, and a
    // line of it does not.
    if (Function* kernel = kernelOf(thread)) {
        emit(am, *kernel, DiagnosticLocation(), form, sourceName(kernel->getName()), launchAt(request.getDebugLoc()),
             why, vectorised);
        return;
    }
    const SmallVector<CallInst*, 4> registrations = registrationsFor(request);
    for (CallInst* registration : registrations) {
        auto& kernel = *cast<Function>(registration->getArgOperand(0)->stripPointerCasts());
        const bool definedHere = !kernel.isDeclaration();
        emit(am, definedHere ? kernel : *registration->getFunction(),
             definedHere ? DiagnosticLocation() : inUsersSource(*registration), form, sourceName(kernel.getName()),
             launchAt(registration->getDebugLoc(), "launched by its address, named at "), why, vectorised);
    }
    if (!registrations.empty())
        return;
    StringRef name;
    const std::string kernel = getConstantStringInfo(request.getArgOperand(1), name) ? name.str() : "(by its address)";
    emit(am, *request.getFunction(), inUsersSource(request), form, kernel, launchAt(request.getDebugLoc()), why,
         vectorised);
}

}  // namespace split
