// An LLVM pass plugin of the toolkit's compiler: it splits the function that runs one GPU thread
// of a launch at the points where the threads of its block or warp meet (barriers and warp
// operations), so that the runtime runs a block's threads without fibers.
//
// The launch code in cpu_runtime/launch.h asks for the split forms of each launch's thread
// function by calling `cpu_runtime_split_loops(thread)` and `cpu_runtime_split_form(thread)`.
// After inlining, this pass answers one of them, the other gets null:
// - where the threads meet only at barriers and at shuffles and syncs of whole warps, with loops
//   over the block's threads: one from the start, then one for each meeting that opens, over the
//   threads that wait at it, to their next meetings; what one region of the code leaves for a
//   later one is computed again or kept in an array per value, one element per thread;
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
#include "llvm/IR/Verifier.h"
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
#include "llvm/Transforms/Utils/ValueMapper.h"

#include "plugin_contract.h"

#include <cstddef>
#include <memory>
#include <string>

using namespace llvm;

namespace {

using namespace cpu_runtime::detail;

// The runtime's functions, by their names in the object code.
constexpr const char* splitFormRequest = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_REQUEST);
constexpr const char* loopFormRequest = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REQUEST);
constexpr const char* frameOfThread = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_FRAME);
constexpr const char* firstFrame = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_SPLIT_MEMORY);
constexpr const char* resultOfMeeting = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_MEETING_RESULT);
constexpr const char* threadsOfBlock = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_THREADS);
constexpr const char* nextThread = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_THREAD);
constexpr const char* regionStart = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REGION);
constexpr const char* nextRegion = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_REGION);
constexpr const char* shuffleResult = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SHUFFLE);

// The variables that do not change while a block runs: the built-in ones but threadIdx, and the
// block's dynamic shared memory; threadIdx is the running thread's.
constexpr const char* blockVariables[] = {"blockIdx", "blockDim", "gridDim", dynamicSharedSymbol};
constexpr const char* threadVariable = "threadIdx";

// The table of meetings that the loops give the runtime is built of 32-bit integers and a pointer.
static_assert(sizeof(unsigned) == 4 && offsetof(LoopMeeting, line) == 4 && offsetof(LoopMeeting, file) == 8);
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
    {syncThreadsSymbol, CPU_RUNTIME_NAME_OF(CPU_RUNTIME_ARRIVE_AT_BARRIER), false},
    {warpMeetSymbol, CPU_RUNTIME_NAME_OF(CPU_RUNTIME_ARRIVE_AT_WARP_OP), true},
};

// Functions that wait for other GPU threads in ways a split cannot follow: a grid's barrier, which
// needs every block running at once, and a launch from a GPU thread, which runs a grid inside it.
constexpr const char* fiberOnlyFunctions[] = {syncGridSymbol, runKernelSymbol};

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
    explicit Splitter(Module& m) : module_(m), separateCompilation_(m.getNamedValue(CPU_RUNTIME_NAME_OF(CPU_RUNTIME_RDC_MARKER)) != nullptr) {}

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
        if (loopable(thread, meetings))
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

    // Whether loops over a block's threads can run `thread`: its meetings are barriers of the block,
    // or shuffles and syncs of the whole warp, each named by a constant file and line for the
    // runtime's reports; no stack slot is one thread's, which a loop over the threads would share;
    // no jump goes to a computed address, which names a block of the thread's code, not a copy.
    static bool loopable(Function& thread, ArrayRef<CallBase*> meetings) {
        for (CallBase* meeting : meetings)
            if ((!isBarrier(*meeting) && !warpShuffleOrSync(*meeting)) || !isa<Constant>(fileOf(*meeting)) ||
                !isa<ConstantInt>(lineOf(*meeting)))
                return false;
        for (Instruction& i : instructions(thread))
            if (isa<AllocaInst, InvokeInst, CallBrInst, IndirectBrInst>(i) || i.isEHPad() || i.getType()->isTokenTy())
                return false;
        return true;
    }

    static bool isBarrier(const CallBase& meeting) {
        return meetingFunction(meeting.getCalledFunction()) == &meetingFunctions[0];
    }
    // A meeting's last two arguments name it: file and line.
    static Value* fileOf(const CallBase& meeting) { return meeting.getArgOperand(meeting.arg_size() - 2); }
    static Value* lineOf(const CallBase& meeting) { return meeting.getArgOperand(meeting.arg_size() - 1); }

    // Whether a warp meeting is a sync or a shuffle of the whole warp: every lane calls it, and a
    // mask without some of them is a fault the other forms report.
    static bool warpShuffleOrSync(const CallBase& meeting) {
        const auto* op = dyn_cast<ConstantInt>(meeting.getArgOperand(0));
        const auto* mask = dyn_cast<ConstantInt>(meeting.getArgOperand(1));
        return op != nullptr && op->getZExtValue() <= std::uint64_t(lastShuffle) && mask != nullptr &&
               mask->isAllOnesValue();
    }

    // How a value that a later region uses can be had there without keeping it: computed again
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

    // The code a GPU thread runs from its start, or from a meeting, to its next meeting or its
    // end, and the loop that runs it for the block's threads.
    struct Region {
        BasicBlock* start = nullptr;          // where it starts in the thread's code
        SmallVector<BasicBlock*, 16> blocks;  // the thread's blocks it may run, its start first
        ValueToValueMapTy copies;             // the thread's blocks and values to the loop's
        BasicBlock* prologue = nullptr;       // what the region takes from earlier ones, per thread
        BasicBlock* step = nullptr;           // on to the next thread
        PHINode* thread = nullptr;            // the running thread's linear index
        PHINode* waits = nullptr;             // in the step: where the thread waits now
    };

    // A use, in a region, of a value that an earlier region made.
    struct Taken {
        Use* use;
        unsigned region;
        Instruction* value;  // the thread's
        bool copied;         // made in the region too: what the use takes is the latest
    };

    // What the loop form of a thread function is made of, as makeLoops builds it.
    struct LoopForm {
        Function* loops = nullptr;
        SmallVector<CallBase*, 8> meetings{nullptr};  // by number, from 1, in the thread's code
        DenseMap<BasicBlock*, unsigned> arrivals;     // the blocks where threads arrive at each
        SmallVector<std::unique_ptr<Region>, 8> regions;
        SmallVector<BasicBlock*, 32> threadBlocks;    // the thread's code, copied into the regions
        DenseMap<Instruction*, Instruction*> threadValueOf;  // a copy's value in the thread's code
        BasicBlock* entry = nullptr;
        CallInst* threads = nullptr;  // the block's
        Value* threadCount = nullptr;  // the same, 64 bits wide
        CallInst* memory = nullptr;   // the runtime's, for the arrays
        std::uint64_t bytesPerThread = 0;
        Value* waiting = nullptr;     // where each thread waits
        DenseMap<unsigned, Value*> shuffled, shuffledBefore;  // a shuffle's values, and their copy
        SmallVector<CallInst*, 16> inlined;  // calls of the runtime's inline functions
    };

    // A copy of `thread` that runs every thread of the running block, or null: a loop over them
    // from the start to their first meetings, then one for each meeting that opens, over the
    // threads that wait at it, until all have returned. Each thread notes in an array where it
    // waits (meeting k from 1, or 0 once it has returned); where all wait at one meeting the next
    // loop follows at once, else the runtime chooses it, as its scheduler opens meetings, or
    // reports the threads that wait for ever. What a region takes from an earlier one is
    // computed again or stored by each thread in its element of an array for that value, in
    // memory the runtime provides.
    Function* makeLoops(Function& thread, ArrayRef<CallBase*> threadMeetings) {
        LoopForm form;
        ValueToValueMapTy map;
        SmallVector<ReturnInst*, 4> returns;
        form.loops = copyOfThread(thread, Type::getVoidTy(module_.getContext()), ".loops", map, returns);
        for (CallBase* meeting : threadMeetings)
            form.meetings.push_back(cast<CallBase>(map[meeting]));
        if (!cutIntoRegions(form, returns)) {
            form.loops->eraseFromParent();
            return nullptr;
        }
        IRBuilder<> b(module_.getContext());
        layOutArrays(form, b);
        buildLoops(form, b);
        passValues(form, b, takenValues(form));
        // Code this pass made wrongly would crash the compiler later: the coroutines take it.
        if (!dropThreadCode(form) || verifyFunction(*form.loops)) {
            form.loops->eraseFromParent();
            return nullptr;
        }
        for (CallInst* call : form.inlined) {
            InlineFunctionInfo info;
            if (!call->getCalledFunction()->isDeclaration())
                InlineFunction(*call, info);
        }
        return form.loops;
    }

    // Each meeting gets a block of its own, where threads arrive, and region k starts after
    // meeting k; region 0 at the start. A return is an arrival too, with number 0. A block that
    // several regions reach is copied into each: past a limit, the coroutine is smaller, and the
    // form is not made.
    static bool cutIntoRegions(LoopForm& form, ArrayRef<ReturnInst*> returns) {
        Function* loops = form.loops;
        const std::size_t threadSize = loops->getInstructionCount();
        BasicBlock* returned = BasicBlock::Create(loops->getContext(), "loops.returned", loops);
        ReturnInst::Create(loops->getContext(), returned);
        for (ReturnInst* r : returns) {
            BranchInst::Create(returned, r);
            r->eraseFromParent();
        }
        form.arrivals[returned] = 0;
        form.regions.push_back(std::make_unique<Region>());
        form.regions[0]->start = &loops->getEntryBlock();
        for (unsigned k = 1; k < form.meetings.size(); ++k) {
            CallBase* meeting = form.meetings[k];
            BasicBlock* arrival = SplitBlock(meeting->getParent(), meeting, static_cast<DominatorTree*>(nullptr),
                                             nullptr, nullptr, "loops.arrival");
            form.arrivals[arrival] = k;
            form.regions.push_back(std::make_unique<Region>());
            form.regions[k]->start = SplitBlock(arrival, meeting->getNextNode(), static_cast<DominatorTree*>(nullptr),
                                                nullptr, nullptr, "loops.start");
        }
        std::size_t copied = 0;
        for (auto& region : form.regions) {
            SmallPtrSet<BasicBlock*, 32> seen{region->start};
            region->blocks.push_back(region->start);
            for (unsigned i = 0; i < region->blocks.size(); ++i) {
                copied += region->blocks[i]->size();
                if (!form.arrivals.contains(region->blocks[i]))
                    for (BasicBlock* next : successors(region->blocks[i]))
                        if (seen.insert(next).second)
                            region->blocks.push_back(next);
            }
        }
        for (BasicBlock& block : *loops)
            form.threadBlocks.push_back(&block);
        return copied <= 8 * threadSize + 64;
    }

    // The loops' entry: the block's threads, and the memory for the arrays, its size known once
    // all that the threads keep is. The first array says where each thread waits; a shuffle's
    // values have one. Where the threads may come back to a shuffle in the region after it, a lane
    // would leave its next value before another lane of its warp has taken this one: the region
    // takes its results from a copy.
    void layOutArrays(LoopForm& form, IRBuilder<>& b) {
        LLVMContext& context = module_.getContext();
        form.entry = BasicBlock::Create(context, "loops.entry", form.loops, form.regions[0]->start);
        b.SetInsertPoint(form.entry);
        if (DISubprogram* subprogram = form.loops->getSubprogram())
            b.SetCurrentDebugLocation(DILocation::get(context, subprogram->getScopeLine(), 0, subprogram));
        form.threads = b.CreateCall(declare(threadsOfBlock, b.getInt32Ty(), {}));
        form.inlined.push_back(form.threads);
        form.threadCount = b.CreateZExt(form.threads, b.getInt64Ty());
        form.memory = b.CreateCall(declare(firstFrame, b.getPtrTy(), {b.getInt64Ty()}), {b.getInt64(0)});
        form.waiting = array(form, b, 0);
        form.bytesPerThread = sizeof(std::uint64_t);
        for (unsigned k = 1; k < form.meetings.size(); ++k)
            if (!isBarrier(*form.meetings[k])) {
                form.shuffled[k] = array(form, b, form.bytesPerThread);
                form.bytesPerThread += sizeof(std::uint64_t);
                if (any_of(form.regions[k]->blocks, [&](BasicBlock* block) { return form.arrivals.lookup(block) == k; })) {
                    form.shuffledBefore[k] = array(form, b, form.bytesPerThread);
                    form.bytesPerThread += sizeof(std::uint64_t);
                }
            }
    }

    // The array that starts at `place` bytes per thread into the memory, made where `b` is.
    static Value* array(LoopForm& form, IRBuilder<>& b, std::uint64_t place) {
        return b.CreateGEP(b.getInt8Ty(), form.memory, b.CreateMul(form.threadCount, b.getInt64(place)));
    }

    // A loop per region, and after each the choice of the next: where all threads wait at one
    // meeting, that one, else the runtime's.
    void buildLoops(LoopForm& form, IRBuilder<>& b) {
        LLVMContext& context = module_.getContext();
        Function* loops = form.loops;
        Type* int32 = b.getInt32Ty();
        const unsigned count = form.regions.size();
        BasicBlock* dispatch = BasicBlock::Create(context, "loops.dispatch", loops);
        BasicBlock* exit = BasicBlock::Create(context, "loops.exit", loops);
        ReturnInst::Create(context, exit);
        b.SetInsertPoint(dispatch);
        PHINode* opens = b.CreatePHI(int32, 2 * count, "opens");
        PHINode* from = b.CreatePHI(int32, 2 * count, "from");
        PHINode* to = b.CreatePHI(int32, 2 * count, "to");
        SwitchInst* open = b.CreateSwitch(opens, exit, count);
        Function* enterRegion = declare(regionStart, b.getVoidTy(), {b.getPtrTy(), int32, int32});
        Function* choose = declare(nextRegion, b.getInt64Ty(), {b.getPtrTy(), b.getPtrTy()});
        GlobalVariable* table = meetingTable(*loops, form.meetings);
        for (unsigned r = 0; r < count; ++r) {
            Region& region = *form.regions[r];
            BasicBlock* before = form.entry;
            if (r > 0) {
                before = BasicBlock::Create(context, "loops.open", loops);
                open->addCase(b.getInt32(r), before);
            }
            // Per thread: whether it waits at the region's meeting.
            BasicBlock* header = BasicBlock::Create(context, "loops.thread", loops);
            region.prologue = BasicBlock::Create(context, "loops.prologue", loops);
            region.step = BasicBlock::Create(context, "loops.step", loops);
            BasicBlock* decide = BasicBlock::Create(context, "loops.decide", loops);
            BasicBlock* ask = BasicBlock::Create(context, "loops.ask", loops);
            b.SetInsertPoint(before);
            Value* first = r == 0 ? static_cast<Value*>(b.getInt32(0)) : from;
            Value* last = r == 0 ? static_cast<Value*>(form.threads) : to;
            form.inlined.push_back(b.CreateCall(enterRegion, {form.waiting, b.getInt32(r), first}));
            if (const auto copy = form.shuffledBefore.find(r); copy != form.shuffledBefore.end()) {
                Value* start = b.CreateZExt(first, b.getInt64Ty());
                b.CreateMemCpy(b.CreateGEP(b.getInt64Ty(), copy->second, start), Align(8),
                               b.CreateGEP(b.getInt64Ty(), form.shuffled[r], start), Align(8),
                               b.CreateMul(b.CreateZExt(b.CreateSub(last, first), b.getInt64Ty()), b.getInt64(8)));
            }
            b.CreateBr(header);

            // Each thread's meeting, or-ed and and-ed over the threads: equal where all agree.
            b.SetInsertPoint(header);
            region.thread = b.CreatePHI(int32, 2, "thread");
            PHINode* any = b.CreatePHI(int32, 2, "any");
            PHINode* all = b.CreatePHI(int32, 2, "all");
            b.SetInsertPoint(region.step);
            region.waits = b.CreatePHI(int32, 4, "waits");
            Value* anyNext = b.CreateOr(any, region.waits);
            Value* allNext = b.CreateAnd(all, region.waits);
            Value* following = b.CreateAdd(region.thread, b.getInt32(1), "next", true, true);
            form.inlined.push_back(b.CreateCall(declare(nextThread, b.getVoidTy(), {})));
            b.CreateCondBr(b.CreateICmpULT(following, last), header, decide);
            region.thread->addIncoming(first, before);
            region.thread->addIncoming(following, region.step);
            any->addIncoming(b.getInt32(0), before);
            any->addIncoming(anyNext, region.step);
            all->addIncoming(b.getInt32(~0u), before);
            all->addIncoming(allNext, region.step);
            b.SetInsertPoint(header);
            if (r == 0) {
                b.CreateBr(region.prologue);
            } else {
                Value* waits = b.CreateLoad(int32, b.CreateGEP(int32, form.waiting, region.thread));
                b.CreateCondBr(b.CreateICmpEQ(waits, b.getInt32(r)), region.prologue, region.step);
                region.waits->addIncoming(waits, header);
            }

            // Where the loop did not pass every thread, the runtime decides.
            b.SetInsertPoint(decide);
            Value* agree = b.CreateICmpEQ(anyNext, allNext);
            if (r > 0)
                agree = b.CreateAnd(agree, b.CreateAnd(b.CreateICmpEQ(from, b.getInt32(0)),
                                                       b.CreateICmpEQ(to, form.threads)));
            b.CreateCondBr(agree, dispatch, ask);
            opens->addIncoming(anyNext, decide);
            from->addIncoming(b.getInt32(0), decide);
            to->addIncoming(form.threads, decide);
            b.SetInsertPoint(ask);
            Value* chosen = b.CreateCall(choose, {form.waiting, table});
            opens->addIncoming(b.CreateTrunc(chosen, int32), ask);
            from->addIncoming(b.CreateAnd(b.CreateTrunc(b.CreateLShr(chosen, openedFirstShift), int32),
                                          b.getInt32((1u << (openedLastShift - openedFirstShift)) - 1)),
                              ask);
            to->addIncoming(b.CreateTrunc(b.CreateLShr(chosen, openedLastShift), int32), ask);
            b.CreateBr(dispatch);

            copyRegion(form, b, r);
        }
    }

    // The region's copy of the thread's code, after its prologue: it starts with the result of the
    // shuffle it follows, from the values its warp left, and at each meeting a thread leaves its
    // shuffle's value and notes where it waits.
    void copyRegion(LoopForm& form, IRBuilder<>& b, unsigned r) {
        Region& region = *form.regions[r];
        Type* int32 = b.getInt32Ty();
        Type* int64 = b.getInt64Ty();
        for (BasicBlock* block : region.blocks) {
            BasicBlock* copy = CloneBasicBlock(block, region.copies, ".r" + Twine(r), form.loops);
            region.copies[block] = copy;
            for (auto [was, is] : zip(*block, *copy))
                form.threadValueOf[&is] = &was;
        }
        auto* start = cast<BasicBlock>(region.copies[region.start]);
        BranchInst::Create(start, region.prologue);
        const DebugLoc loopLine = form.entry->getTerminator()->getDebugLoc();
        if (r > 0 && form.shuffled.contains(r)) {
            CallBase* meeting = form.meetings[r];
            b.SetInsertPoint(&*start->getFirstInsertionPt());
            b.SetCurrentDebugLocation(meeting->getDebugLoc() ? meeting->getDebugLoc() : loopLine);
            const auto copy = form.shuffledBefore.find(r);
            CallInst* result = b.CreateCall(
                declare(shuffleResult, int64, {b.getPtrTy(), int32, int32, int32, int32, int32}),
                {copy != form.shuffledBefore.end() ? copy->second : form.shuffled[r], region.thread, form.threads,
                 b.CreateZExt(meeting->getArgOperand(0), int32), meeting->getArgOperand(3), meeting->getArgOperand(4)});
            b.SetCurrentDebugLocation(loopLine);
            form.inlined.push_back(result);
            region.copies[meeting] = result;
            form.threadValueOf[result] = meeting;
        }
        for (BasicBlock* block : region.blocks) {
            const auto arrival = form.arrivals.find(block);
            if (arrival == form.arrivals.end())
                continue;
            auto* copy = cast<BasicBlock>(region.copies[block]);
            const unsigned k = arrival->second;
            form.threadValueOf.erase(copy->getTerminator());
            copy->getTerminator()->eraseFromParent();
            b.SetInsertPoint(copy);
            if (k > 0) {
                auto* meeting = cast<CallBase>(&copy->front());
                if (form.shuffled.contains(k))
                    b.CreateStore(meeting->getArgOperand(2), b.CreateGEP(int64, form.shuffled[k], region.thread));
                form.threadValueOf.erase(meeting);
                meeting->eraseFromParent();
            }
            b.CreateStore(b.getInt32(k), b.CreateGEP(int32, form.waiting, region.thread));
            b.CreateBr(region.step);
            region.waits->addIncoming(b.getInt32(k), copy);
        }
    }

    // The copies take the values of their own region. A value of the thread's that the region
    // does not make comes from an earlier region, as does one whose copy does not reach the use
    // from the region's start, on some path: those uses are collected.
    SmallVector<Taken, 32> takenValues(LoopForm& form) {
        SmallVector<Taken, 32> taken;
        const SmallPtrSet<BasicBlock*, 32> inThread(form.threadBlocks.begin(), form.threadBlocks.end());
        for (unsigned r = 0; r < form.regions.size(); ++r) {
            Region& region = *form.regions[r];
            for (BasicBlock* block : region.blocks)
                for (Instruction& i : *cast<BasicBlock>(region.copies[block])) {
                    if (auto* phi = dyn_cast<PHINode>(&i))
                        for (unsigned k = phi->getNumIncomingValues(); k-- > 0;) {
                            const auto in = region.copies.find(phi->getIncomingBlock(k));
                            if (in == region.copies.end())
                                phi->removeIncomingValue(k, false);
                            else
                                phi->setIncomingBlock(k, cast<BasicBlock>(in->second));
                        }
                    for (Use& use : i.operands()) {
                        auto* block = dyn_cast<BasicBlock>(use.get());
                        auto* value = dyn_cast<Instruction>(use.get());
                        if (block && inThread.contains(block))
                            use.set(region.copies[block]);
                        if (!value || !inThread.contains(value->getParent()))
                            continue;
                        if (const auto copy = region.copies.find(value); copy != region.copies.end())
                            use.set(copy->second);
                        else
                            taken.push_back({&use, r, value, false});
                    }
                    RemapDbgRecordRange(&module_, i.getDbgRecordRange(), region.copies,
                                        RF_IgnoreMissingLocals | RF_NoModuleLevelChanges);
                }
        }
        DominatorTree dominators(*form.loops);
        const auto reaches = [&](Value* v, const Use& use) {
            auto* def = dyn_cast<Instruction>(v);
            return def == nullptr || !form.threadValueOf.count(def) || dominators.dominates(def, use);
        };
        for (unsigned r = 0; r < form.regions.size(); ++r)
            for (BasicBlock* block : form.regions[r]->blocks)
                for (Instruction& i : *cast<BasicBlock>(form.regions[r]->copies[block])) {
                    for (Use& use : i.operands())
                        if (!reaches(use.get(), use))
                            taken.push_back({&use, r, form.threadValueOf[cast<Instruction>(use.get())], true});
                    // A debugger's view of a value the region does not have is lost.
                    for (DbgVariableRecord& record : filterDbgVars(i.getDbgRecordRange()))
                        for (Value* v : record.location_ops())
                            if (auto* def = dyn_cast<Instruction>(v);
                                def && (inThread.contains(def->getParent()) ||
                                        (form.threadValueOf.count(def) && !dominators.dominates(def, &i))))
                                record.setKillLocation();
                }
        return taken;
    }

    // What a use takes from an earlier region: a value computed again, once before the loops or
    // per thread in the region's prologue; the value a shuffle took, from the shuffle's array in
    // the region after it; or a kept one, which each copy of it stores in the running thread's
    // element of its array, and the use loads in the prologue, or at the use where the region may
    // make it before. The arrays of kept values go the widest first, so that none needs padding.
    void passValues(LoopForm& form, IRBuilder<>& b, ArrayRef<Taken> taken) {
        const DataLayout& layout = module_.getDataLayout();
        Type* int64 = b.getInt64Ty();
        Argument* task = form.loops->getArg(0);
        DenseMap<Value*, Recompute> known;
        const auto fromShuffle = [&](const Taken& t) {
            return !t.copied && form.shuffled.contains(t.region) &&
                   packed(form.meetings[t.region]->getArgOperand(2), t.value);
        };
        MapVector<Instruction*, std::uint64_t> kept;
        for (const Taken& t : taken)
            if (recomputation(t.value, task, known) == Recompute::no && !fromShuffle(t))
                kept[t.value] = 0;
        SmallVector<Instruction*, 16> byWidth;
        for (auto& [value, place] : kept)
            byWidth.push_back(value);
        stable_sort(byWidth, [&](Instruction* a, Instruction* b) {
            return layout.getABITypeAlign(a->getType()) > layout.getABITypeAlign(b->getType());
        });
        b.SetInsertPoint(form.entry->getTerminator());
        DenseMap<Instruction*, Value*> arrays;
        for (Instruction* value : byWidth) {
            form.bytesPerThread = alignTo(form.bytesPerThread, layout.getABITypeAlign(value->getType()));
            arrays[value] = array(form, b, form.bytesPerThread);
            form.bytesPerThread += layout.getTypeAllocSize(value->getType());
        }
        form.memory->setArgOperand(0, b.getInt64(form.bytesPerThread));

        for (auto& region : form.regions)
            for (BasicBlock* block : region->blocks)
                for (Instruction& copy : make_early_inc_range(*cast<BasicBlock>(region->copies[block]))) {
                    const auto value = form.threadValueOf.find(&copy);
                    const auto array = value == form.threadValueOf.end() ? arrays.end() : arrays.find(value->second);
                    if (array == arrays.end())
                        continue;
                    b.SetInsertPoint(isa<PHINode>(copy) ? copy.getParent()->getFirstInsertionPt()
                                                        : std::next(copy.getIterator()));
                    b.CreateStore(&copy, b.CreateGEP(copy.getType(), array->second, region->thread));
                }
        DenseMap<Value*, Value*> once;
        SmallVector<DenseMap<Value*, Value*>, 8> perThread(form.regions.size()), loaded(form.regions.size());
        for (const Taken& t : taken) {
            Region& region = *form.regions[t.region];
            Instruction* prologue = region.prologue->getTerminator();
            const auto load = [&](Instruction* where, Type* type, Value* array) {
                b.SetInsertPoint(where);
                return b.CreateLoad(type, b.CreateGEP(type, array, region.thread));
            };
            const Recompute how = recomputation(t.value, task, known);
            if (how == Recompute::once) {
                t.use->set(recompute(t.value, form.entry->getTerminator(), once));
            } else if (how == Recompute::perThread) {
                t.use->set(recompute(t.value, prologue, perThread[t.region]));
            } else if (!t.copied) {
                Value*& copy = loaded[t.region][t.value];
                if (copy == nullptr && fromShuffle(t))
                    copy = unpacked(b, load(prologue, int64, form.shuffled[t.region]),
                                    form.meetings[t.region]->getArgOperand(2), t.value);
                else if (copy == nullptr)
                    copy = load(prologue, t.value->getType(), arrays[t.value]);
                t.use->set(copy);
            } else {
                auto* user = cast<Instruction>(t.use->getUser());
                auto* phi = dyn_cast<PHINode>(user);
                t.use->set(load(phi ? phi->getIncomingBlock(*t.use)->getTerminator() : user, t.value->getType(),
                                arrays[t.value]));
            }
        }
    }

    // Removes the thread's own code, which the regions have copied; false where a use of it is
    // left, a fault of this pass.
    static bool dropThreadCode(LoopForm& form) {
        for (BasicBlock* block : form.threadBlocks)
            block->dropAllReferences();
        for (BasicBlock* block : form.threadBlocks)
            for (Instruction& i : *block)
                if (!i.use_empty())
                    return false;
        for (BasicBlock* block : form.threadBlocks)
            block->eraseFromParent();
        return true;
    }

    // Whether a warp meeting's 64-bit `operand` is `value`, widened or with its bits taken as an
    // integer; and `operand`'s bits taken back to the value's type.
    static bool packed(Value* operand, Value* value) {
        while (operand != value && isa<ZExtInst, SExtInst, BitCastInst>(operand))
            operand = cast<CastInst>(operand)->getOperand(0);
        return operand == value;
    }
    static Value* unpacked(IRBuilder<>& b, Value* bits, Value* operand, Value* value) {
        if (operand == value)
            return bits;
        auto* cast = llvm::cast<CastInst>(operand);
        Type* inner = cast->getSrcTy();
        return unpacked(b, isa<BitCastInst>(cast) ? b.CreateBitCast(bits, inner) : b.CreateTrunc(bits, inner),
                        cast->getOperand(0), value);
    }

    // The runtime's table of the meetings of a thread function, by number from 1, as
    // plugin_contract.h lays out LoopMeeting: the warp operation, or a barrier of the block, and
    // its line and file.
    GlobalVariable* meetingTable(Function& loops, ArrayRef<CallBase*> meetings) {
        LLVMContext& context = module_.getContext();
        auto* int32 = Type::getInt32Ty(context);
        auto* pointer = PointerType::getUnqual(context);
        StructType* type = StructType::get(int32, int32, pointer);
        SmallVector<Constant*, 8> entries{ConstantStruct::get(
            type, {ConstantInt::get(int32, 0), ConstantInt::get(int32, 0), ConstantPointerNull::get(pointer)})};
        for (CallBase* meeting : meetings.drop_front()) {
            const std::uint64_t op =
                isBarrier(*meeting) ? blockBarrier : cast<ConstantInt>(meeting->getArgOperand(0))->getZExtValue();
            entries.push_back(ConstantStruct::get(type, {ConstantInt::get(int32, op), cast<Constant>(lineOf(*meeting)),
                                                         cast<Constant>(fileOf(*meeting))}));
        }
        auto* arrayType = ArrayType::get(type, entries.size());
        return new GlobalVariable(module_, arrayType, true, GlobalValue::PrivateLinkage,
                                  ConstantArray::get(arrayType, entries), loops.getName() + ".meetings");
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
        if ((m.getFunction(splitFormRequest) == nullptr && m.getFunction(loopFormRequest) == nullptr) ||
            !declaresEntryPoints(m))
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

// The passes by name, for opt: -passes=cpu-runtime-inline-meetings or cpu-runtime-split.
bool addPassByName(StringRef name, ModulePassManager& passes, ArrayRef<PassBuilder::PipelineElement>) {
    if (name == "cpu-runtime-inline-meetings")
        passes.addPass(InlineMeetings());
    else if (name == passName)
        passes.addPass(SplitAtMeetings());
    else
        return false;
    return true;
}

}  // namespace

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
    return {LLVM_PLUGIN_API_VERSION, "cpu_runtime_split", "1", [](PassBuilder& builder) {
                builder.registerPipelineStartEPCallback(addInlining);
                builder.registerOptimizerLastEPCallback(addPasses);
                builder.registerPipelineParsingCallback(addPassByName);
            }};
}
