// An LLVM pass plugin of the toolkit's compiler: it splits the function that runs one GPU thread
// of a launch at the points where the threads of its block or warp meet (barriers and warp
// operations), so that the runtime runs a block's threads without fibers.
//
// The launch code in cpu_runtime/launch.h asks for the split form of each launch's thread function
// by calling `cpu_runtime_split_form(thread)`. After inlining, this pass makes that function a
// stackless coroutine, suspended at each meeting: what lives across a meeting is kept in a frame
// per GPU thread, which the runtime provides. The call is replaced by the coroutine, or by null
// where the function cannot be split safely; then the block runs on fibers, as without this pass.
// LLVM's own coroutine lowering lays out the frames and builds the resume function.
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PassManager.h"
#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"
#include "llvm/Demangle/Demangle.h"
#include "llvm/Transforms/Coroutines/CoroCleanup.h"
#include "llvm/Transforms/Coroutines/CoroEarly.h"
#include "llvm/Transforms/Coroutines/CoroSplit.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Scalar/SimplifyCFG.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <string>

using namespace llvm;

namespace {

// The runtime's functions, by their names in the object code.
constexpr const char* splitFormRequest = "cpu_runtime_split_form";
constexpr const char* frameOfThread = "cpu_runtime_split_frame";
constexpr const char* resultOfMeeting = "cpu_runtime_split_result";
// Marks the functions this pass made, for the clean-up after the coroutine lowering.
constexpr const char* splitAttribute = "cpu-runtime-split";
constexpr const char* passName = "cpu-runtime-split";

// The functions at which GPU threads meet, and what a split thread calls in their place: the
// same arguments, after the meeting's number.
struct MeetingFunction {
    const char* name;
    const char* arrival;
    bool hasResult;
};

// cpu_runtime::detail::syncThreads(const char*, int) and warpMeet(WarpOp, unsigned, ...).
constexpr MeetingFunction meetingFunctions[] = {
    {"_ZN11cpu_runtime6detail11syncThreadsEPKci", "cpu_runtime_split_arrive_block", false},
    {"_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci", "cpu_runtime_split_arrive_warp", true},
};

// Functions that wait for other GPU threads in ways a split cannot follow: a grid's barrier, which
// needs every block running at once, and a launch from a GPU thread, which runs a grid inside it.
constexpr const char* fiberOnlyFunctions[] = {
    "_ZN11cpu_runtime6detail8syncGridEPKci",
    "_ZN11cpu_runtime6detail9runKernelERKNS0_12KernelLaunchE",
};

const MeetingFunction* meetingFunction(const Function* f) {
    if (f == nullptr)
        return nullptr;
    for (const MeetingFunction& m : meetingFunctions)
        if (f->getName() == m.name)
            return &m;
    return nullptr;
}

bool isFiberOnly(const Function* f) {
    for (const char* name : fiberOnlyFunctions)
        if (f->getName() == name)
            return true;
    return false;
}

// Whether a function declared here and defined elsewhere may be a device function of another
// translation unit, which may meet: only where device code is linked across files (-rdc). The C
// library, the C++ library and the runtime cannot.
bool mayBeDeviceFunctionElsewhere(const Function* f, bool separateCompilation) {
    if (!separateCompilation || f->isIntrinsic())
        return false;
    const StringRef name = f->getName();
    if (!name.starts_with("_Z"))
        return false;
    for (const char* library : {"_ZSt", "_ZNSt", "_ZNKSt", "_ZN9__gnu_cxx", "_ZN11cpu_runtime", "_ZNK11cpu_runtime"})
        if (name.starts_with(library))
            return false;
    return true;
}

class Splitter {
public:
    // The header's marker of -rdc may be a variable or an alias of one.
    explicit Splitter(Module& m) : module_(m), separateCompilation_(m.getNamedValue("cpu_runtime_rdc") != nullptr) {}

    // Asks the inliner to inline every function in which GPU threads may meet (kernels, device
    // functions with barriers), so that the meetings are in the thread functions to split.
    // Inlining them changes nothing a GPU thread does; a recursion stays as it is.
    bool inlineMeetings() {
        bool changed = false;
        for (Function& f : module_)
            if (!f.isDeclaration() && !f.hasOptNone() && !f.hasFnAttribute(Attribute::AlwaysInline) &&
                meetsInside(&f)) {
                f.removeFnAttr(Attribute::NoInline);
                f.addFnAttr(Attribute::AlwaysInline);
                changed = true;
            }
        return changed;
    }

    // The split form of `thread`, or null with the reason in `why`.
    Function* split(Function& thread, std::string& why) {
        SmallVector<CallBase*, 16> meetings;
        if (!splittable(thread, meetings, why))
            return nullptr;
        if (meetings.empty())
            return nullptr;  // no reason: its threads run one after another, as they are
        return makeCoroutine(thread);
    }

private:
    // Whether `f` or a function it calls by name, defined here, meets other GPU threads; the host
    // code that launches kernels does not.
    bool meetsInside(const Function* f) {
        if (f == nullptr || f->isDeclaration())
            return f != nullptr && meetingFunction(f) != nullptr;
        const auto known = meetsInside_.find(f);
        if (known != meetsInside_.end())
            return known->second;
        meetsInside_[f] = false;  // a recursion is not inlined
        bool meets = false;
        for (const Instruction& i : instructions(*f))
            if (const auto* call = dyn_cast<CallBase>(&i); call && meetsInside(call->getCalledFunction()))
                meets = true;
        return meetsInside_[f] = meets;
    }

    // Whether a GPU thread may meet others inside `f` or what it calls.
    bool mayMeet(const Function* f) {
        if (f == nullptr)
            return true;  // called through a pointer
        if (meetingFunction(f) || isFiberOnly(f))
            return true;
        if (f->isDeclaration())
            return mayBeDeviceFunctionElsewhere(f, separateCompilation_);
        const auto known = mayMeet_.find(f);
        if (known != mayMeet_.end())
            return known->second;
        mayMeet_[f] = true;  // a recursion meets for all we know
        bool meets = false;
        for (const Instruction& i : instructions(*f))
            if (const auto* call = dyn_cast<CallBase>(&i); call && !call->isInlineAsm() && mayMeet(call->getCalledFunction()))
                meets = true;
        return mayMeet_[f] = meets;
    }

    bool splittable(Function& thread, SmallVectorImpl<CallBase*>& meetings, std::string& why) {
        if (thread.isDeclaration() || thread.isVarArg() || !thread.getReturnType()->isVoidTy())
            return why = "not a thread function", false;
        for (Instruction& i : instructions(thread)) {
            if (const auto* alloca = dyn_cast<AllocaInst>(&i); alloca && !alloca->isStaticAlloca())
                return why = "a stack allocation of variable size", false;
            auto* call = dyn_cast<CallBase>(&i);
            if (call == nullptr || call->isInlineAsm())
                continue;
            const Function* callee = call->getCalledFunction();
            if (callee == nullptr)
                return why = "a call through a pointer", false;
            if (callee->hasFnAttribute(Attribute::ReturnsTwice))
                return why = "a call that returns twice", false;
            if (callee->isIntrinsic() && callee->getName().starts_with("llvm.coro."))
                return why = "a coroutine of its own", false;
            if (meetingFunction(callee)) {
                if (!isa<CallInst>(call))
                    return why = "a meeting that may throw", false;
                meetings.push_back(call);
            } else if (mayMeet(callee)) {
                return why = "a meeting inside " + demangle(callee->getName()) + ", which is not inlined", false;
            }
        }
        return true;
    }

    Function* declare(const char* name, Type* result, ArrayRef<Type*> params) {
        FunctionCallee f = module_.getOrInsertFunction(name, FunctionType::get(result, params, false));
        auto* function = cast<Function>(f.getCallee());
        function->addFnAttr(Attribute::NoUnwind);
        return function;
    }

    // A copy of `thread` that returns its coroutine handle: it starts one GPU thread, which runs
    // until its first meeting or its end. Each meeting becomes a report of the meeting to the
    // runtime and a suspension; the runtime resumes the thread when the meeting opens.
    Function* makeCoroutine(Function& thread) {
        LLVMContext& context = module_.getContext();
        Type* pointer = PointerType::getUnqual(context);
        Type* int32 = Type::getInt32Ty(context);
        Type* int64 = Type::getInt64Ty(context);
        auto* type = FunctionType::get(pointer, thread.getFunctionType()->params(), false);
        Function* coroutine = Function::Create(type, GlobalValue::InternalLinkage, thread.getName() + ".split", module_);
        coroutine->setIsNewDbgInfoFormat(thread.IsNewDbgInfoFormat);
        ValueToValueMapTy map;
        for (auto [from, to] : zip(thread.args(), coroutine->args()))
            map[&from] = &to;
        SmallVector<ReturnInst*, 4> returns;
        CloneFunctionInto(coroutine, &thread, map, CloneFunctionChangeType::GlobalChanges, returns);
        coroutine->removeFnAttr(Attribute::NoInline);
        coroutine->removeFnAttr(Attribute::OptimizeNone);
        coroutine->setPresplitCoroutine();
        coroutine->addFnAttr(splitAttribute);

        BasicBlock* body = &coroutine->getEntryBlock();
        BasicBlock* entry = BasicBlock::Create(context, "split.entry", coroutine, body);
        IRBuilder<> b(entry);
        // The calls made here, and what inlining them brings, belong to the coroutine's own lines.
        if (DISubprogram* subprogram = coroutine->getSubprogram())
            b.SetCurrentDebugLocation(DILocation::get(context, subprogram->getScopeLine(), 0, subprogram));
        // The body's fixed-size stack slots stay in the entry block, where the lowering finds them.
        for (Instruction& i : make_early_inc_range(*body))
            if (auto* alloca = dyn_cast<AllocaInst>(&i); alloca && alloca->isStaticAlloca())
                alloca->moveBefore(*entry, entry->end());
        Value* none = ConstantPointerNull::get(cast<PointerType>(pointer));
        // Unused, but the lowering's debug information wants a promise.
        Value* promise = b.CreateAlloca(b.getInt8Ty(), nullptr, "split.promise");
        Value* id = b.CreateCall(Intrinsic::getDeclaration(&module_, Intrinsic::coro_id),
                                 {b.getInt32(0), promise, none, none});
        Value* size = b.CreateCall(Intrinsic::getDeclaration(&module_, Intrinsic::coro_size, {int64}));
        CallInst* memory = b.CreateCall(declare(frameOfThread, pointer, {int64}), {size});
        Value* handle = b.CreateCall(Intrinsic::getDeclaration(&module_, Intrinsic::coro_begin), {id, memory});
        b.CreateBr(body);

        // Where the thread gives way: suspended at a meeting, or at its end. Its frame is the
        // runtime's, which is never freed here.
        BasicBlock* leave = BasicBlock::Create(context, "split.leave", coroutine);
        b.SetInsertPoint(leave);
        b.CreateCall(Intrinsic::getDeclaration(&module_, Intrinsic::coro_end),
                     {none, b.getFalse(), ConstantTokenNone::get(context)});
        b.CreateRet(handle);
        BasicBlock* destroyed = BasicBlock::Create(context, "split.destroyed", coroutine);
        BranchInst::Create(leave, destroyed);
        for (ReturnInst* r : returns) {
            BranchInst::Create(leave, r);
            r->eraseFromParent();
        }

        Function* result = declare(resultOfMeeting, int64, {});
        Function* suspend = Intrinsic::getDeclaration(&module_, Intrinsic::coro_suspend);
        SmallVector<CallBase*, 16> meetings;
        for (Instruction& i : instructions(*coroutine))
            if (auto* call = dyn_cast<CallBase>(&i); call && meetingFunction(call->getCalledFunction()))
                meetings.push_back(call);
        SmallVector<CallInst*, 32> inlined{memory};
        int site = 0;
        for (CallBase* meeting : meetings) {
            const MeetingFunction& kind = *meetingFunction(meeting->getCalledFunction());
            SmallVector<Type*, 8> types{int32};
            SmallVector<Value*, 8> arguments{ConstantInt::get(int32, ++site)};
            for (Value* argument : meeting->args()) {
                types.push_back(argument->getType());
                arguments.push_back(argument);
            }
            b.SetInsertPoint(meeting);
            CallInst* arrival = b.CreateCall(declare(kind.arrival, Type::getVoidTy(context), types), arguments);
            for (unsigned i = 0; i < meeting->arg_size(); ++i)  // zeroext of the WarpOp, say
                for (const Attribute& a : meeting->getAttributes().getParamAttrs(i))
                    arrival->addParamAttr(i + 1, a);
            inlined.push_back(arrival);
            Value* state = b.CreateCall(suspend, {ConstantTokenNone::get(context), b.getFalse()});
            BasicBlock* before = meeting->getParent();
            BasicBlock* resumed = SplitBlock(before, meeting, static_cast<DominatorTree*>(nullptr), nullptr, nullptr,
                                             "split.resumed");
            before->getTerminator()->eraseFromParent();
            b.SetInsertPoint(before);
            SwitchInst* next = b.CreateSwitch(state, leave, 2);
            next->addCase(b.getInt8(0), resumed);
            next->addCase(b.getInt8(1), destroyed);
            if (kind.hasResult) {
                b.SetInsertPoint(meeting);
                CallInst* read = b.CreateCall(result);
                meeting->replaceAllUsesWith(read);
                inlined.push_back(read);
            }
            meeting->eraseFromParent();
        }
        // The arrivals and results are a few stores and a load, defined in the runtime's header.
        for (CallInst* call : inlined) {
            InlineFunctionInfo info;
            if (!call->getCalledFunction()->isDeclaration())
                InlineFunction(*call, info);
        }
        return coroutine;
    }

    Module& module_;
    const bool separateCompilation_;
    DenseMap<const Function*, bool> mayMeet_;
    DenseMap<const Function*, bool> meetsInside_;
};

struct SplitAtMeetings : PassInfoMixin<SplitAtMeetings> {
    // -Rpass=cpu-runtime-split names the launches split, -Rpass-missed=cpu-runtime-split the
    // others with the reason, at the launch in the source where there is line information.
    static void report(ModuleAnalysisManager& am, CallInst& request, Function& thread, bool split,
                       const std::string& why) {
        Function& launcher = *request.getFunction();
        auto& functions = am.getResult<FunctionAnalysisManagerModuleProxy>(*launcher.getParent()).getManager();
        OptimizationRemarkEmitter& remarks = functions.getResult<OptimizationRemarkEmitterAnalysis>(launcher);
        StringRef name;
        const std::string kernel = getConstantStringInfo(request.getArgOperand(1), name) ? name.str()
                                                                                          : demangle(thread.getName());
        if (!split && why.empty())
            return;
        // At the launch in the user's source, which the request is inlined into.
        DILocation* where = request.getDebugLoc().get();
        while (where != nullptr && where->getInlinedAt() != nullptr)
            where = where->getInlinedAt();
        const DiagnosticLocation launch{DebugLoc(where)};
        BasicBlock* block = request.getParent();
        if (split)
            remarks.emit(OptimizationRemark(passName, "Split", launch, block)
                         << "GPU threads of kernel " << kernel << " run without fibers");
        else
            remarks.emit(OptimizationRemarkMissed(passName, "NotSplit", launch, block)
                         << "GPU threads of kernel " << kernel << " run on fibers: " << why);
    }

    PreservedAnalyses run(Module& m, ModuleAnalysisManager& am) {
        Function* request = m.getFunction(splitFormRequest);
        if (request == nullptr)
            return PreservedAnalyses::all();
        Splitter splitter(m);
        DenseMap<Function*, Function*> done;
        for (User* user : make_early_inc_range(request->users())) {
            auto* call = dyn_cast<CallInst>(user);
            if (call == nullptr || call->getCalledFunction() != request)
                continue;
            auto* thread = dyn_cast<Function>(call->getArgOperand(0)->stripPointerCasts());
            Function* split = nullptr;
            if (thread != nullptr) {
                const auto known = done.find(thread);
                if (known != done.end()) {
                    split = known->second;
                } else {
                    std::string why;
                    split = done[thread] = splitter.split(*thread, why);
                    report(am, *call, *thread, split != nullptr, why);
                }
            }
            call->replaceAllUsesWith(split ? static_cast<Value*>(split)
                                           : ConstantPointerNull::get(cast<PointerType>(call->getType())));
            call->eraseFromParent();
        }
        return PreservedAnalyses::none();
    }
};

struct InlineMeetings : PassInfoMixin<InlineMeetings> {
    PreservedAnalyses run(Module& m, ModuleAnalysisManager&) {
        if (m.getFunction(splitFormRequest) == nullptr || !Splitter(m).inlineMeetings())
            return PreservedAnalyses::all();
        return PreservedAnalyses::none();
    }
};

// Runs a clean-up on the functions that the coroutine lowering made of a split, and on no others.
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

void addPasses(ModulePassManager& passes, OptimizationLevel level) {
    if (level == OptimizationLevel::O0)
        return;
    passes.addPass(SplitAtMeetings());
    passes.addPass(CoroEarlyPass());
    // Values that live across a meeting are kept in the frame as they are: recomputing them after
    // it from others kept there, as the lowering would for arithmetic, makes a running sum cost a
    // load and an add per meeting passed.
    const auto recomputed = [](Instruction& i) { return isa<CastInst>(i) || isa<GetElementPtrInst>(i); };
    passes.addPass(createModuleToPostOrderCGSCCPassAdaptor(CoroSplitPass(recomputed, true)));
    passes.addPass(CoroCleanupPass());
    passes.addPass(createModuleToFunctionPassAdaptor(CleanUpSplits()));
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "cpu_runtime_split", "1", [](PassBuilder& builder) {
                builder.registerPipelineStartEPCallback(addInlining);
                builder.registerOptimizerLastEPCallback(addPasses);
            }};
}
