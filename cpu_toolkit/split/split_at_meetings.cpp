// An LLVM pass plugin of the toolkit's compiler: it splits the function that runs one GPU thread
// of a launch at the points where the threads of its block or warp meet (barriers and warp
// operations), so that the runtime runs a block's threads without fibers.
//
// The launch code in cpu_runtime/launch.h asks for the split forms of each launch's thread
// function by calling `cpu_runtime_split_loops(thread)` and `cpu_runtime_split_form(thread)`.
// After inlining, this pass answers one of them, the other gets null:
// - where every thread passes the same meetings once each, in one order (barriers, and warp
//   shuffles and syncs of whole warps, none in a loop), with loops over the block's threads,
//   one from each meeting to the next; what one stretch leaves for a later one is computed again
//   or kept in an array per value, one element per thread;
// - else, where the threads meet in ways it can follow, with a stackless coroutine, suspended at
//   each meeting: what lives across a meeting is kept in a frame per GPU thread, which the runtime
//   provides. LLVM's own coroutine lowering lays out the frames and builds the resume function.
// Where the function cannot be split safely, both get null; then the block runs on fibers, as
// without this pass.
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/OptimizationRemarkEmitter.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/Dominators.h"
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

#include <optional>
#include <string>

using namespace llvm;

namespace {

// The runtime's functions, by their names in the object code.
constexpr const char* splitFormRequest = "cpu_runtime_split_form";
constexpr const char* loopFormRequest = "cpu_runtime_split_loops";
constexpr const char* frameOfThread = "cpu_runtime_split_frame";
constexpr const char* firstFrame = "cpu_runtime_split_first_frame";
constexpr const char* resultOfMeeting = "cpu_runtime_split_result";
constexpr const char* threadsOfBlock = "cpu_runtime_split_threads";
constexpr const char* nextThread = "cpu_runtime_split_next_thread";
constexpr const char* stretchOfThread = "cpu_runtime_split_stretch";
constexpr const char* shuffleResult = "cpu_runtime_split_shuffle";

// The variables that do not change while a block runs: the built-in ones but threadIdx, and the
// block's dynamic shared memory; threadIdx is the running thread's.
constexpr const char* blockVariables[] = {"blockIdx", "blockDim", "gridDim",
                                          "_ZN11cpu_runtime6detail19workerDynamicSharedE"};
constexpr const char* threadVariable = "threadIdx";

// The warp operations WarpOp::sync to WarpOp::shuffleXor, as numbered in cpu_runtime/block.h.
constexpr std::uint64_t lastShuffle = 4;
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

// cpu_runtime::detail::syncThreads(const char*, int) and warpMeet(WarpOp, unsigned, ...); the
// first is the block's barrier.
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

    // The split form of `thread`: its loops or its coroutine, or neither with the reason in `why`.
    struct Forms {
        Function* loops = nullptr;
        Function* coroutine = nullptr;
    };
    Forms split(Function& thread, std::string& why) {
        SmallVector<CallBase*, 16> meetings;
        if (!splittable(thread, meetings, why) || meetings.empty())
            return {};  // no meeting, no reason: its threads run one after another, as they are
        if (meetingsInSequence(thread, meetings))
            if (Function* loops = makeLoops(thread, meetings))
                return {loops, nullptr};
        return {nullptr, makeCoroutine(thread)};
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

    // A copy of `thread` that returns `result`, named after it with `suffix`, for this pass to
    // reshape and clean up: `map` takes the thread's values to the copy's, `returns` gets the
    // copy's returns.
    Function* copyOfThread(Function& thread, Type* result, const char* suffix, ValueToValueMapTy& map,
                           SmallVectorImpl<ReturnInst*>& returns) {
        auto* type = FunctionType::get(result, thread.getFunctionType()->params(), false);
        Function* copy = Function::Create(type, GlobalValue::InternalLinkage, thread.getName() + suffix, module_);
        copy->setIsNewDbgInfoFormat(thread.IsNewDbgInfoFormat);
        for (auto [from, to] : zip(thread.args(), copy->args()))
            map[&from] = &to;
        CloneFunctionInto(copy, &thread, map, CloneFunctionChangeType::GlobalChanges, returns);
        copy->removeFnAttr(Attribute::NoInline);
        copy->removeFnAttr(Attribute::OptimizeNone);
        copy->addFnAttr(splitAttribute);
        return copy;
    }

    // Whether every GPU thread passes each meeting of `thread` once, all in one order: they are
    // barriers of the block or shuffles and syncs of the whole warp, outside loops, one after
    // another, each on every path to a return (a path that ends in a fault, an assertion say, ends
    // the block there). A stack slot is one thread's, which a loop over the threads would share:
    // its function becomes a coroutine. A warp meeting becomes one of the block, which a GPU's
    // schedule may make it too.
    static bool meetingsInSequence(Function& thread, ArrayRef<CallBase*> meetings) {
        for (CallBase* meeting : meetings)
            if ((meetingFunction(meeting->getCalledFunction()) != &meetingFunctions[0] &&
                 !warpShuffleOrSync(*meeting)) ||
                inCycle(meeting->getParent()))
                return false;
        DominatorTree dominators(thread);
        for (CallBase* a : meetings)
            for (CallBase* b : meetings)
                if (a != b && !dominators.dominates(a, b) && !dominators.dominates(b, a))
                    return false;
        for (Instruction& i : instructions(thread)) {
            if (isa<AllocaInst>(i) || isa<InvokeInst>(i) || isa<CallBrInst>(i) || i.isEHPad() ||
                i.getType()->isTokenTy())
                return false;
            if (isa<ReturnInst>(i))
                for (CallBase* meeting : meetings)
                    if (!dominators.dominates(meeting, &i))
                        return false;
        }
        return true;
    }

    // Whether a warp meeting is a sync or a shuffle of the whole warp: every lane calls it, and a
    // mask without some of them is a fault the other forms report.
    static bool warpShuffleOrSync(const CallBase& meeting) {
        const auto* op = dyn_cast<ConstantInt>(meeting.getArgOperand(0));
        const auto* mask = dyn_cast<ConstantInt>(meeting.getArgOperand(1));
        return op != nullptr && op->getZExtValue() <= lastShuffle && mask != nullptr && mask->isAllOnesValue();
    }

    // Whether a thread that has left `block` may come back to it: a loop, also one with two ways in.
    static bool inCycle(BasicBlock* block) {
        SmallVector<BasicBlock*, 16> work(successors(block));
        SmallPtrSet<BasicBlock*, 32> seen;
        while (!work.empty()) {
            BasicBlock* next = work.pop_back_val();
            if (next == block)
                return true;
            if (seen.insert(next).second)
                append_range(work, successors(next));
        }
        return false;
    }

    // How a value that a later stretch uses can be had there without keeping it: computed again
    // there, for each thread, or once for the block before the loops. It can where it is made,
    // by operations that cannot fault, of constants, the task's arguments (the task does not
    // change during a launch) and the built-in variables.
    enum class Recompute { no, perThread, once };
    static Recompute recomputation(Value* v, Argument* task, DenseMap<Value*, Recompute>& known, unsigned depth = 0) {
        if (isa<Constant>(v) || v == task)
            return Recompute::once;
        auto* i = dyn_cast<Instruction>(v);
        if (i == nullptr || depth > 16)
            return Recompute::no;
        if (const auto found = known.find(i); found != known.end())
            return found->second;
        Recompute how = Recompute::no;
        if (auto* load = dyn_cast<LoadInst>(i)) {
            if (load->isSimple())
                how = variableRead(load->getPointerOperand(), task);
        } else if (!isa<PHINode>(i) && !i->mayReadOrWriteMemory() && isSafeToSpeculativelyExecute(i)) {
            how = Recompute::once;
        }
        for (unsigned o = 0; o < i->getNumOperands() && how != Recompute::no; ++o)
            how = std::min(how, recomputation(i->getOperand(o), task, known, depth + 1));
        return known[i] = how;
    }

    // Whether `address` lies in the task or in a variable of the block (once) or of the thread.
    static Recompute variableRead(Value* address, Argument* task) {
        Value* base = address->stripInBoundsConstantOffsets();
        if (base == task)
            return Recompute::once;
        auto* local = dyn_cast<IntrinsicInst>(base);
        if (local != nullptr && local->getIntrinsicID() == Intrinsic::threadlocal_address)
            base = local->getArgOperand(0);
        const auto* variable = dyn_cast<GlobalVariable>(base);
        if (variable == nullptr)
            return Recompute::no;
        if (variable->getName() == threadVariable)
            return Recompute::perThread;
        for (const char* name : blockVariables)
            if (variable->getName() == name)
                return Recompute::once;
        return Recompute::no;
    }

    // A copy of the recomputable `v` before `where`, with copies of what it is made of; `copies`
    // holds those made before `where` already.
    static Value* recompute(Value* v, Instruction* where, DenseMap<Value*, Value*>& copies) {
        auto* i = dyn_cast<Instruction>(v);
        if (i == nullptr)
            return v;
        Value*& copy = copies[i];
        if (copy == nullptr) {
            Instruction* c = i->clone();
            for (unsigned o = 0; o < c->getNumOperands(); ++o)
                c->setOperand(o, recompute(c->getOperand(o), where, copies));
            c->insertBefore(where);
            c->setName(i->getName() + ".again");
            copies[i] = c;
            return c;
        }
        return copy;
    }

    // A copy of `thread` that runs every thread of the running block, or null: a loop over them
    // to the first meeting, one from each meeting to the next, one from the last to the end. The
    // runtime has set threadIdx to the first thread's, and each loop leaves it there. What a
    // stretch leaves for a later one is computed again there or stored by each thread in its
    // element of an array for that value, in memory the runtime provides, and loaded by the thread
    // in the later stretch.
    Function* makeLoops(Function& thread, ArrayRef<CallBase*> meetings) {
        LLVMContext& context = module_.getContext();
        const DataLayout& layout = module_.getDataLayout();
        Type* int32 = Type::getInt32Ty(context);
        Type* int64 = Type::getInt64Ty(context);
        Type* pointer = PointerType::getUnqual(context);
        Type* none = Type::getVoidTy(context);
        ValueToValueMapTy map;
        SmallVector<ReturnInst*, 4> returns;
        Function* loops = copyOfThread(thread, none, ".loops", map, returns);

        // The meetings in the order the threads pass them.
        SmallVector<CallBase*, 8> sequence;
        for (CallBase* meeting : meetings)
            sequence.push_back(cast<CallBase>(map[meeting]));
        {
            DominatorTree dominators(*loops);
            sort(sequence, [&](CallBase* a, CallBase* b) { return dominators.dominates(a, b); });
        }

        // Stretch k starts at starts[k] and ends at latches[k]: the block of meeting k + 1, or
        // where the returns go.
        BasicBlock* body = &loops->getEntryBlock();
        SmallVector<BasicBlock*, 8> starts{body};
        SmallVector<BasicBlock*, 8> latches;
        for (CallBase* meeting : sequence) {
            BasicBlock* latch = SplitBlock(meeting->getParent(), meeting, static_cast<DominatorTree*>(nullptr),
                                           nullptr, nullptr, "loops.latch");
            starts.push_back(SplitBlock(latch, meeting->getNextNode(), static_cast<DominatorTree*>(nullptr), nullptr,
                                        nullptr, "loops.stretch"));
            latches.push_back(latch);
        }
        latches.push_back(BasicBlock::Create(context, "loops.latch", loops));
        for (ReturnInst* r : returns) {
            BranchInst::Create(latches.back(), r);
            r->eraseFromParent();
        }

        // Each block belongs to one stretch, which leaves it only through its latch. A block that
        // two stretches reach (a path that fails an assertion, say, from before and after a
        // meeting), or a latch that a stretch reaches but its own, leaves the function to the
        // coroutines.
        DenseMap<BasicBlock*, unsigned> stretchOf;
        for (unsigned k = 0; k < latches.size(); ++k)
            stretchOf[latches[k]] = k;
        for (unsigned k = 0; k < starts.size(); ++k) {
            SmallVector<BasicBlock*, 16> work{starts[k]};
            bool apart = stretchOf.try_emplace(starts[k], k).second;
            while (apart && !work.empty())
                for (BasicBlock* next : successors(work.pop_back_val())) {
                    const auto [found, first] = stretchOf.try_emplace(next, k);
                    if (first)
                        work.push_back(next);
                    apart = apart && found->second == k;
                }
            if (!apart) {
                loops->eraseFromParent();
                return nullptr;
            }
        }

        SmallVector<CallInst*, 8> inlined;
        BasicBlock* entry = BasicBlock::Create(context, "loops.entry", loops, body);
        IRBuilder<> b(entry);
        if (DISubprogram* subprogram = loops->getSubprogram())
            b.SetCurrentDebugLocation(DILocation::get(context, subprogram->getScopeLine(), 0, subprogram));
        CallInst* threads = b.CreateCall(declare(threadsOfBlock, int32, {}));
        inlined.push_back(threads);
        Value* threadCount = b.CreateZExt(threads, int64);
        // Its size is known once all that the threads keep is.
        CallInst* memory = b.CreateCall(declare(firstFrame, pointer, {int64}), {b.getInt64(0)});
        const auto array = [&](std::uint64_t place) {
            return b.CreateGEP(b.getInt8Ty(), memory, b.CreateMul(threadCount, b.getInt64(place)));
        };

        // A loop per stretch: its header counts the threads and tells the runtime the stretch.
        SmallVector<BasicBlock*, 8> headers;
        SmallVector<PHINode*, 8> indices;
        for (BasicBlock* start : starts) {
            headers.push_back(BasicBlock::Create(context, "loops.thread", loops, start));
            b.SetInsertPoint(headers.back());
            indices.push_back(b.CreatePHI(int32, 2, "thread"));
            inlined.push_back(b.CreateCall(declare(stretchOfThread, none, {int32, b.getInt1Ty()}),
                                           {b.getInt32(headers.size() - 1), b.getInt1(headers.size() == starts.size())}));
            b.CreateBr(start);
        }
        b.SetInsertPoint(entry);
        b.CreateBr(headers[0]);

        // At a warp's shuffle, each thread leaves its value in an array of the shuffle's as it
        // ends the stretch before, and takes its result from there as it starts the next.
        std::uint64_t bytesPerThread = 0;
        for (unsigned k = 0; k < sequence.size(); ++k) {
            CallBase* meeting = sequence[k];
            if (meetingFunction(meeting->getCalledFunction()) != &meetingFunctions[0]) {
                b.SetInsertPoint(entry->getTerminator());
                Value* values = array(bytesPerThread);
                bytesPerThread += sizeof(std::uint64_t);
                b.SetInsertPoint(meeting);
                b.CreateStore(meeting->getArgOperand(2), b.CreateGEP(int64, values, indices[k]));
                // The result belongs to the shuffle's line, as the calls inlined into it do.
                b.SetInsertPoint(&*starts[k + 1]->getFirstInsertionPt());
                b.SetCurrentDebugLocation(meeting->getDebugLoc() ? meeting->getDebugLoc()
                                                                 : entry->getTerminator()->getDebugLoc());
                CallInst* result =
                    b.CreateCall(declare(shuffleResult, int64, {pointer, int32, int32, int32, int32, int32, int32}),
                                 {values, indices[k + 1], threads, b.CreateZExt(meeting->getArgOperand(0), int32),
                                  meeting->getArgOperand(1), meeting->getArgOperand(3), meeting->getArgOperand(4)});
                inlined.push_back(result);
                meeting->replaceAllUsesWith(result);
            }
            meeting->eraseFromParent();
        }

        // The stretch whose threads use a value at `use`; none at a use that no thread reaches.
        const auto stretchOfUse = [&](const Use& use) -> std::optional<unsigned> {
            const auto* user = cast<Instruction>(use.getUser());
            const auto* phi = dyn_cast<PHINode>(user);
            const auto found = stretchOf.find(phi ? phi->getIncomingBlock(use) : user->getParent());
            if (found == stretchOf.end())
                return std::nullopt;
            return found->second;
        };

        // The values that a later stretch uses, with their arrays' places in the memory: the
        // widest first, so that none needs padding.
        MapVector<Instruction*, std::uint64_t> kept;
        for (BasicBlock& block : *loops)
            if (const auto defined = stretchOf.find(&block); defined != stretchOf.end())
                for (Instruction& i : block)
                    for (const Use& use : i.uses())
                        if (const auto k = stretchOfUse(use); k && *k != defined->second)
                            kept[&i] = 0;
        // What can be computed again is not kept.
        DenseMap<Value*, Recompute> known;
        SmallVector<std::pair<Instruction*, Recompute>, 16> recomputed;
        for (auto& [value, place] : kept)
            if (const Recompute how = recomputation(value, loops->getArg(0), known); how != Recompute::no)
                recomputed.emplace_back(value, how);
        for (auto [value, how] : recomputed)
            kept.erase(value);
        SmallVector<Instruction*, 16> byWidth;
        for (auto& [value, place] : kept)
            byWidth.push_back(value);
        stable_sort(byWidth, [&](Instruction* a, Instruction* b) {
            return layout.getABITypeAlign(a->getType()) > layout.getABITypeAlign(b->getType());
        });
        for (Instruction* value : byWidth) {
            bytesPerThread = alignTo(bytesPerThread, layout.getABITypeAlign(value->getType()));
            kept[value] = bytesPerThread;
            bytesPerThread += layout.getTypeAllocSize(value->getType());
        }
        b.SetInsertPoint(entry->getTerminator());
        DenseMap<Instruction*, Value*> arrays;
        for (auto& [value, place] : kept)
            arrays[value] = array(place);
        if (bytesPerThread == 0)
            memory->eraseFromParent();
        else
            memory->setArgOperand(0, b.getInt64(bytesPerThread));

        // Each latch steps to the next thread, or to the next loop after the last.
        BasicBlock* exit = BasicBlock::Create(context, "loops.exit", loops);
        ReturnInst::Create(context, exit);
        for (unsigned k = 0; k < starts.size(); ++k) {
            indices[k]->addIncoming(b.getInt32(0), k == 0 ? entry : latches[k - 1]);
            BasicBlock* latch = latches[k];
            if (Instruction* old = latch->getTerminator())
                old->eraseFromParent();
            b.SetInsertPoint(latch);
            inlined.push_back(b.CreateCall(declare(nextThread, none, {})));
            Value* following = b.CreateAdd(indices[k], b.getInt32(1), "next", true, true);
            b.CreateCondBr(b.CreateICmpULT(following, threads), headers[k],
                           k + 1 < starts.size() ? headers[k + 1] : exit);
            indices[k]->addIncoming(following, latch);
        }

        // A recomputed value's uses in later stretches take a copy made once before the loops, or
        // by each thread at the head of the stretch.
        DenseMap<Value*, Value*> once;
        SmallVector<DenseMap<Value*, Value*>, 8> perThread(starts.size());
        for (auto [value, how] : recomputed) {
            const unsigned k = stretchOf.lookup(value->getParent());
            for (Use& use : make_early_inc_range(value->uses()))
                if (const auto s = stretchOfUse(use); s && *s != k)
                    use.set(how == Recompute::once ? recompute(value, entry->getTerminator(), once)
                                                   : recompute(value, headers[*s]->getTerminator(), perThread[*s]));
        }

        // Each thread stores a kept value where it is made, and loads it at the head of each
        // later stretch that uses it.
        for (auto& [value, place] : kept) {
            const unsigned k = stretchOf.lookup(value->getParent());
            Type* type = value->getType();
            SmallVector<std::pair<Use*, unsigned>, 8> later;
            for (Use& use : value->uses())
                if (const auto s = stretchOfUse(use); s && *s != k)
                    later.emplace_back(&use, *s);
            b.SetInsertPoint(isa<PHINode>(value) ? value->getParent()->getFirstInsertionPt()
                                                 : std::next(value->getIterator()));
            b.CreateStore(value, b.CreateGEP(type, arrays[value], indices[k]));
            DenseMap<unsigned, Value*> loaded;
            for (auto [use, s] : later) {
                Value*& copy = loaded[s];
                if (copy == nullptr) {
                    b.SetInsertPoint(headers[s]->getTerminator());
                    copy = b.CreateLoad(type, b.CreateGEP(type, arrays[value], indices[s]));
                }
                use->set(copy);
            }
        }
        for (CallInst* call : inlined) {
            InlineFunctionInfo info;
            if (!call->getCalledFunction()->isDeclaration())
                InlineFunction(*call, info);
        }
        return loops;
    }

    // A copy of `thread` that returns its coroutine handle: it starts one GPU thread, which runs
    // until its first meeting or its end. Each meeting becomes a report of the meeting to the
    // runtime and a suspension; the runtime resumes the thread when the meeting opens.
    Function* makeCoroutine(Function& thread) {
        LLVMContext& context = module_.getContext();
        Type* pointer = PointerType::getUnqual(context);
        Type* int32 = Type::getInt32Ty(context);
        Type* int64 = Type::getInt64Ty(context);
        ValueToValueMapTy map;
        SmallVector<ReturnInst*, 4> returns;
        Function* coroutine = copyOfThread(thread, pointer, ".split", map, returns);
        coroutine->setPresplitCoroutine();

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
    static void report(ModuleAnalysisManager& am, CallInst& request, Function& thread, Splitter::Forms forms,
                       const std::string& why) {
        const bool split = forms.loops != nullptr || forms.coroutine != nullptr;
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
                         << "GPU threads of kernel " << kernel << " run without fibers, "
                         << (forms.loops ? "in loops over them" : "as coroutines"));
        else
            remarks.emit(OptimizationRemarkMissed(passName, "NotSplit", launch, block)
                         << "GPU threads of kernel " << kernel << " run on fibers: " << why);
    }

    PreservedAnalyses run(Module& m, ModuleAnalysisManager& am) {
        if (m.getFunction(splitFormRequest) == nullptr && m.getFunction(loopFormRequest) == nullptr)
            return PreservedAnalyses::all();
        Splitter splitter(m);
        DenseMap<Function*, Splitter::Forms> done;
        for (const bool loopForm : {true, false}) {
            Function* request = m.getFunction(loopForm ? loopFormRequest : splitFormRequest);
            if (request == nullptr)
                continue;
            for (User* user : make_early_inc_range(request->users())) {
                auto* call = dyn_cast<CallInst>(user);
                if (call == nullptr || call->getCalledFunction() != request)
                    continue;
                auto* thread = dyn_cast<Function>(call->getArgOperand(0)->stripPointerCasts());
                Splitter::Forms forms;
                if (thread != nullptr) {
                    const auto known = done.find(thread);
                    if (known != done.end()) {
                        forms = known->second;
                    } else {
                        std::string why;
                        forms = done[thread] = splitter.split(*thread, why);
                        report(am, *call, *thread, forms, why);
                    }
                }
                Function* form = loopForm ? forms.loops : forms.coroutine;
                call->replaceAllUsesWith(form ? static_cast<Value*>(form)
                                              : ConstantPointerNull::get(cast<PointerType>(call->getType())));
                call->eraseFromParent();
            }
        }
        return PreservedAnalyses::none();
    }
};

struct InlineMeetings : PassInfoMixin<InlineMeetings> {
    PreservedAnalyses run(Module& m, ModuleAnalysisManager&) {
        if ((m.getFunction(splitFormRequest) == nullptr && m.getFunction(loopFormRequest) == nullptr) ||
            !Splitter(m).inlineMeetings())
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
