// An LLVM pass plugin of the toolkit's compiler: it splits the function that runs one GPU thread
// of a launch at the points where the threads of its block or warp meet (barriers and warp
// operations), so that the runtime runs a block's threads without fibers.
//
// The launch code in cpu_runtime/launch.h asks for the split forms of each launch's thread
// function by calling the requests of plugin_contract.h, one for its loops and one for its
// coroutine (BlockForm there names the three ways a block runs). After inlining (InlineMeetings,
// at the start of the pipeline), this pass answers one of them, the other gets null:
// - where the threads meet only at barriers and at shuffles and syncs of whole warps, with loops
//   over the block's threads (loop_form.h);
// - else, where the threads meet in ways it can follow (meetings.h), with a stackless coroutine,
//   suspended at each meeting (coroutine_form.h): what lives across a meeting is kept in a frame
//   per GPU thread, which the runtime provides.
// Where the function cannot be split safely, both get null; then the block runs on fibers, as
// without this pass. Each launch's verdict is a remark of this pass (-Rpass=cpu-runtime-split,
// -Rpass-missed=cpu-runtime-split). The launch's functions, and the split forms, are then copied
// for each processor target, and launches run the copies of the runtime's choice (target_clones.h).
#include "coroutine_form.h"
#include "loop_form.h"
#include "meetings.h"
#include "plugin_contract.h"
#include "remarks.h"
#include "target_clones.h"
#include "thread_copy.h"
#include "vectorise.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Demangle/Demangle.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "llvm/Support/Debug.h"
#include "llvm/Transforms/Coroutines/CoroCleanup.h"
#include "llvm/Transforms/Coroutines/CoroEarly.h"
#include "llvm/Transforms/Coroutines/CoroSplit.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Scalar/SimplifyCFG.h"

#include <string>

#define DEBUG_TYPE "cpu-runtime-split"

using namespace llvm;
using namespace cpu_runtime::detail;
using namespace split;

namespace {

// The runtime's requests for a launch's split forms, by their names in the object code, and the
// form each asks for.
struct Request {
    const char* name;
    BlockForm form;
};
constexpr Request requests[] = {
    {CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REQUEST), BlockForm::loops},
    {CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_REQUEST), BlockForm::coroutines},
};

// Whether `m` launches kernels: only then does it ask for split forms.
bool launches(const Module& m) {
    return any_of(requests, [&](const Request& r) { return m.getFunction(r.name) != nullptr; });
}

// Whether `m` declares every function and variable of the runtime that this pass expects; each
// one missing is an error of the compile: the headers and the plugin do not match, and every
// launch would run on fibers without a word.
bool declaresEntryPoints(Module& m) {
    bool all = true;
    for (const char* name : pluginEntryPoints)
        if (m.getNamedValue(name) == nullptr) {
            m.getContext().emitError(Twine("the toolkit's pass plugin expects the runtime's ") + demangle(name) +
                                     ", which the toolkit's headers do not declare here");
            all = false;
        }
    return all;
}

// How the blocks of a thread function run: the form the plugin split it into, with the function
// of its loops or its coroutine, or on fibers.
struct Split {
    BlockForm form = BlockForm::fibers;
    Function* function = nullptr;
    Vectorised vectorised;  // of the loops
};

// What the vectoriser made of the runtime's loop over the threads of `thread`, which never meet:
// the launch's runThreads beside its runThread (cpu_runtime/launch.h).
Vectorised neverMeeting(Function& thread) {
    const StringRef one = "9runThreadEPKv";
    if (!thread.getName().ends_with(one))
        return {};
    const std::string name = (thread.getName().drop_back(one.size()) + "10runThreadsEPKvjj").str();
    Function* threads = thread.getParent()->getFunction(name);
    return threads && !threads->isDeclaration() ? threadsNeverMeeting(*threads) : Vectorised{};
}

// The split of `thread`, or fibers with the reason in `why`.
Split splitThread(MeetingFinder& finder, Function& thread, FunctionAnalysisManager& am, std::string& why) {
    SmallVector<CallBase*, 16> meetings;
    if (!finder.find(thread, meetings, why))
        return {};
    if (meetings.empty())  // its threads run one after another, in the runtime's loop over them
        return {BlockForm::fibers, nullptr, neverMeeting(thread)};
    LLVM_DEBUG(dbgs() << thread.getName() << ": " << meetings.size() << " meetings\n");
    if (Function* loops = makeLoops(thread, meetings)) {
        // Each target's copy of the loops is vectorised at that target's width; the baseline's
        // verdict is the one the remark gives.
        for (unsigned target = 1; target < unsigned(Target::count); ++target)
            vectoriseThreadLoops(*copyFor(*loops, Target(target)), am);
        return {BlockForm::loops, loops, vectoriseThreadLoops(*loops, am)};
    }
    if (Function* coroutine = makeCoroutine(thread))
        return {BlockForm::coroutines, coroutine, {}};
    why = "this pass could not split it soundly";
    return {};
}

struct SplitAtMeetings : PassInfoMixin<SplitAtMeetings> {
    PreservedAnalyses run(Module& m, ModuleAnalysisManager& am) {
        if (!launches(m) || !declaresEntryPoints(m))
            return PreservedAnalyses::all();
        MeetingFinder finder(m);
        auto& functions = am.getResult<FunctionAnalysisManagerModuleProxy>(m).getManager();
        DenseMap<Function*, Split> done;
        for (const Request& asked : requests) {
            Function* request = m.getFunction(asked.name);
            if (request == nullptr)
                continue;
            for (User* user : make_early_inc_range(request->users())) {
                auto* call = dyn_cast<CallInst>(user);
                if (call == nullptr || call->getCalledFunction() != request)
                    continue;
                auto* thread = dyn_cast<Function>(call->getArgOperand(0)->stripPointerCasts());
                Split split;
                if (thread != nullptr) {
                    const auto known = done.find(thread);
                    if (known != done.end()) {
                        split = known->second;
                    } else {
                        std::string why;
                        split = done[thread] = splitThread(finder, *thread, functions, why);
                        reportSplit(am, *call, *thread, split.form, why, split.vectorised);
                    }
                }
                Function* form = split.form == asked.form ? split.function : nullptr;
                auto* pointer = dyn_cast<PointerType>(call->getType());
                if (pointer == nullptr)
                    continue;  // not the runtime's request, which returns a pointer
                call->replaceAllUsesWith(form ? static_cast<Value*>(form) : ConstantPointerNull::get(pointer));
                call->eraseFromParent();
            }
        }
        return PreservedAnalyses::none();
    }
};

struct InlineMeetings : PassInfoMixin<InlineMeetings> {
    PreservedAnalyses run(Module& m, ModuleAnalysisManager&) {
        if (!launches(m) || !MeetingFinder(m).inlineMeetings())
            return PreservedAnalyses::all();
        return PreservedAnalyses::none();
    }
};

// Runs a clean-up on the functions of the split forms, the loops and the coroutines as their
// lowering left them, and on no others.
struct CleanUpSplits : PassInfoMixin<CleanUpSplits> {
    PreservedAnalyses run(Function& f, FunctionAnalysisManager& am) {
        if (!f.hasFnAttribute(splitAttribute))
            return PreservedAnalyses::all();
        FunctionPassManager passes;
        passes.addPass(EarlyCSEPass(true));
        passes.addPass(InstCombinePass());
        passes.addPass(SimplifyCFGPass());
        return passes.run(f, am);
    }
};

void addInlining(ModulePassManager& passes, OptimizationLevel level) {
    if (level != OptimizationLevel::O0)
        passes.addPass(InlineMeetings());
}

void addTargetCopies(ModulePassManager& passes, OptimizationLevel level) {
    if (level != OptimizationLevel::O0)
        passes.addPass(CloneLaunchesForTargets());
}

void addPasses(ModulePassManager& passes, OptimizationLevel level) {
    if (level == OptimizationLevel::O0)
        return;
    passes.addPass(SplitAtMeetings());
    passes.addPass(CloneSplitsForTargets());
    passes.addPass(CoroEarlyPass());
    // Values that live across a meeting are kept in the frame as they are: recomputing them after
    // it from others kept there, as the lowering would for arithmetic, makes a running sum cost a
    // load and an add per meeting passed.
    const auto recomputed = [](Instruction& i) { return isa<CastInst>(i) || isa<GetElementPtrInst>(i); };
    passes.addPass(createModuleToPostOrderCGSCCPassAdaptor(CoroSplitPass(recomputed, true)));
    passes.addPass(CoroCleanupPass());
    passes.addPass(createModuleToFunctionPassAdaptor(CleanUpSplits()));
}

// The passes by name, for opt: -passes=cpu-runtime-inline-meetings, cpu-runtime-split,
// cpu-runtime-clone-launches or cpu-runtime-clone-splits.
bool addPassByName(StringRef name, ModulePassManager& passes, ArrayRef<PassBuilder::PipelineElement>) {
    if (name == "cpu-runtime-inline-meetings")
        passes.addPass(InlineMeetings());
    else if (name == passName)
        passes.addPass(SplitAtMeetings());
    else if (name == "cpu-runtime-clone-launches")
        passes.addPass(CloneLaunchesForTargets());
    else if (name == "cpu-runtime-clone-splits")
        passes.addPass(CloneSplitsForTargets());
    else
        return false;
    return true;
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "cpu_runtime_split", "1", [](PassBuilder& builder) {
                builder.registerPipelineStartEPCallback(addInlining);
                builder.registerOptimizerEarlyEPCallback(addTargetCopies);
                builder.registerOptimizerLastEPCallback(addPasses);
                builder.registerPipelineParsingCallback(addPassByName);
            }};
}
