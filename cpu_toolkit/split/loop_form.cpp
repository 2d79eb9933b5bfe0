#include "loop_form.h"

#include "meetings.h"
#include "plugin_contract.h"
#include "thread_copy.h"
#include "vectorise.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/MapVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/Debug.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"
#include "llvm/Transforms/Utils/Cloning.h"

#include <array>
#include <cstddef>
#include <memory>

#define DEBUG_TYPE "cpu-runtime-split"

using namespace llvm;
using namespace cpu_runtime::detail;

namespace split {
namespace {

// The runtime's functions, by their names in the object code.
constexpr const char* memoryOfBlock = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_SPLIT_MEMORY);
constexpr const char* threadsOfBlock = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_THREADS);
constexpr const char* rowStart = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_ROW);
constexpr const char* regionStart = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REGION);
constexpr const char* nextRegion = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_REGION);
constexpr const char* shuffleResult = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SHUFFLE);

// The variables that do not change while a block runs: the built-in ones but threadIdx, and the
// block's dynamic shared memory; threadIdx is the running thread's.
constexpr const char* blockVariables[] = {"blockIdx", "blockDim", "gridDim", dynamicSharedSymbol};
constexpr const char* threadVariable = "threadIdx";

// The table of meetings that the loops give the runtime is built of 32-bit integers and a pointer.
static_assert(sizeof(unsigned) == 4 && offsetof(LoopMeeting, line) == 4 && offsetof(LoopMeeting, file) == 8);

// Whether a warp meeting is a sync or a shuffle of the whole warp: every lane calls it, and a
// mask without some of them is a fault the other forms report.
bool warpShuffleOrSync(const CallBase& meeting) {
    const auto* op = dyn_cast<ConstantInt>(meeting.getArgOperand(0));
    const auto* mask = dyn_cast<ConstantInt>(meeting.getArgOperand(1));
    return op != nullptr && op->getZExtValue() <= std::uint64_t(lastShuffle) && mask != nullptr &&
           mask->isAllOnesValue();
}

// Whether loops over a block's threads can run `thread`: its meetings are barriers of the block,
// or shuffles and syncs of the whole warp, each named by a constant file and line for the
// runtime's reports; no stack slot is one thread's, which a loop over the threads would share;
// no jump goes to a computed address, which names a block of the thread's code, not a copy.
bool loopable(Function& thread, ArrayRef<CallBase*> meetings) {
    for (CallBase* meeting : meetings)
        if ((!isBarrier(*meeting) && !warpShuffleOrSync(*meeting)) || !isa<Constant>(fileOf(*meeting)) ||
            !isa<ConstantInt>(lineOf(*meeting)))
            return false;
    for (Instruction& i : instructions(thread))
        if (isa<AllocaInst, InvokeInst, CallBrInst, IndirectBrInst>(i) || i.isEHPad() || i.getType()->isTokenTy())
            return false;
    return true;
}

// How a value that a later region uses can be had there without keeping it: computed again
// there, for each thread, or once for the block before the loops. It can where it is made,
// by operations that cannot fault, of constants, the task's arguments (the task does not
// change during a launch) and the built-in variables.
enum class Recompute { no, perThread, once };

// Whether `address` lies in the task or in a variable of the block (once) or of the thread.
Recompute variableRead(Value* address, Argument* task) {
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

Recompute recomputation(Value* v, Argument* task, DenseMap<Value*, Recompute>& known, unsigned depth = 0) {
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

// A copy of the recomputable `v` before `where`, with copies of what it is made of; `copies`
// holds those made before `where` already.
Value* recompute(Value* v, Instruction* where, DenseMap<Value*, Value*>& copies) {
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
    Value* everyone = nullptr;            // whether every thread of the block waits at the meeting
    BasicBlock* header = nullptr;         // the loop over a row's threads: its first block,
    BranchInst* latch = nullptr;          // its last branch,
    BasicBlock* rowStep = nullptr;        // and where it goes after the row
    struct ThreadLoop {
        BasicBlock* header;
        BranchInst* latch;
        Value* x;
    };
    SmallVector<ThreadLoop, 2> threadLoops;  // that loop, and its copy for everyone
    PHINode* thread = nullptr;            // the running thread's linear index
    std::array<Value*, 3> index{};        // and its threadIdx: x, and y and z of the row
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
    Module& module() const { return *loops->getParent(); }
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
    GlobalVariable* threadIndex = nullptr;  // threadIdx
    Value* threadX = nullptr;     // and the address of its x
    DenseMap<unsigned, Value*> shuffled, shuffledBefore;  // a shuffle's values, and their copy
    SmallVector<CallInst*, 16> inlined;  // calls of the runtime's inline functions
};

// Each meeting gets a block of its own, where threads arrive, and region k starts after
// meeting k; region 0 at the start. A return is an arrival too, with number 0. A block that
// several regions reach is copied into each: past a limit, the coroutine is smaller, and the
// form is not made.
bool cutIntoRegions(LoopForm& form, ArrayRef<ReturnInst*> returns) {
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

// Whether the lanes of a warp, which leave a meeting (or start) together, may next wait at two
// calls of one warp operation: a region reaches both. They meet there, as on a GPU since sm_70,
// which the coroutines follow; a loop runs the threads of one meeting.
bool lanesMayMeetApart(const LoopForm& form) {
    for (const auto& region : form.regions) {
        DenseMap<std::uint64_t, unsigned> meetingOf;  // by warp operation
        for (BasicBlock* block : region->blocks) {
            const unsigned k = form.arrivals.lookup(block);
            if (k == 0 || isBarrier(*form.meetings[k]))
                continue;
            const auto [seen, first] =
                meetingOf.try_emplace(cast<ConstantInt>(form.meetings[k]->getArgOperand(0))->getZExtValue(), k);
            if (!first && seen->second != k)
                return true;
        }
    }
    return false;
}

// The array that starts at `place` bytes per thread into the memory, made where `b` is.
Value* array(LoopForm& form, IRBuilder<>& b, std::uint64_t place) {
    return b.CreateGEP(b.getInt8Ty(), form.memory, b.CreateMul(form.threadCount, b.getInt64(place)));
}

// The loops' entry: the block's threads, and the memory for the arrays, its size known once
// all that the threads keep is. The first array says where each thread waits; a shuffle's
// values have one. Where the threads may come back to a shuffle in the region after it, a lane
// would leave its next value before another lane of its warp has taken this one: the region
// takes its results from a copy.
void layOutArrays(LoopForm& form, IRBuilder<>& b) {
    LLVMContext& context = form.loops->getContext();
    form.entry = BasicBlock::Create(context, "loops.entry", form.loops, form.regions[0]->start);
    b.SetInsertPoint(form.entry);
    if (DISubprogram* subprogram = form.loops->getSubprogram())
        b.SetCurrentDebugLocation(DILocation::get(context, subprogram->getScopeLine(), 0, subprogram));
    form.threads = b.CreateCall(runtimeFunction(form.module(), threadsOfBlock, b.getInt32Ty(), {}));
    form.inlined.push_back(form.threads);
    form.threadCount = b.CreateZExt(form.threads, b.getInt64Ty());
    form.memory =
        b.CreateCall(runtimeFunction(form.module(), memoryOfBlock, b.getPtrTy(), {b.getInt64Ty()}), {b.getInt64(0)});
    form.waiting = array(form, b, 0);
    form.threadX = b.CreateThreadLocalAddress(form.threadIndex);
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

// The runtime's table of the meetings of a thread function, by number from 1, as
// plugin_contract.h lays out LoopMeeting: the warp operation, or a barrier of the block, and
// its line and file.
GlobalVariable* meetingTable(Function& loops, ArrayRef<CallBase*> meetings) {
    Module& module = *loops.getParent();
    LLVMContext& context = module.getContext();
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
    return new GlobalVariable(module, arrayType, true, GlobalValue::PrivateLinkage,
                              ConstantArray::get(arrayType, entries), loops.getName() + ".meetings");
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
            runtimeFunction(form.module(), shuffleResult, int64, {b.getPtrTy(), int32, int32, int32, int32, int32}),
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
            // A thread leaves the region here, before the meeting has a result: where the region
            // uses the result it took at this meeting on an earlier pass, that comes from the
            // region after the meeting, not from this copy.
            if (k != r)
                region.copies.erase(form.meetings[k]);
            form.threadValueOf.erase(meeting);
            meeting->eraseFromParent();
        }
        b.CreateStore(b.getInt32(k), b.CreateGEP(int32, form.waiting, region.thread));
        b.CreateBr(region.step);
        region.waits->addIncoming(b.getInt32(k), copy);
    }
}

// The next region to open, and the threads that wait at its meeting, first and past the last;
// each region's choice stores them, the dispatch loads them. As a phi of an operand per region,
// each fold of the clean-up would look at every region: the compile would grow with the square
// of the meetings.
struct NextRegion {
    Value* opens;
    Value* from;
    Value* to;
    Value* everyone;  // every thread of the block waits at its meeting

    void store(IRBuilder<>& b, Value* region, Value* first, Value* last, bool all) const {
        b.CreateStore(region, opens);
        b.CreateStore(first, from);
        b.CreateStore(last, to);
        b.CreateStore(b.getInt1(all), everyone);
    }
};

// A loop per region, and after each the choice of the next: where all threads wait at one
// meeting, that one, else the runtime's.
void buildLoops(LoopForm& form, IRBuilder<>& b) {
    LLVMContext& context = form.loops->getContext();
    Function* loops = form.loops;
    Type* int32 = b.getInt32Ty();
    const unsigned count = form.regions.size();
    BasicBlock* dispatch = BasicBlock::Create(context, "loops.dispatch", loops);
    BasicBlock* exit = BasicBlock::Create(context, "loops.exit", loops);
    ReturnInst::Create(context, exit);
    IRBuilder<> slots(form.entry, form.entry->begin());
    const NextRegion next{slots.CreateAlloca(int32, nullptr, "opens.slot"),
                          slots.CreateAlloca(int32, nullptr, "from.slot"),
                          slots.CreateAlloca(int32, nullptr, "to.slot"),
                          slots.CreateAlloca(b.getInt1Ty(), nullptr, "everyone.slot")};
    b.SetInsertPoint(dispatch);
    Value* opens = b.CreateLoad(int32, next.opens, "opens");
    Value* from = b.CreateLoad(int32, next.from, "from");
    Value* to = b.CreateLoad(int32, next.to, "to");
    Value* everyone = b.CreateLoad(b.getInt1Ty(), next.everyone, "everyone");
    SwitchInst* open = b.CreateSwitch(opens, exit, count);
    Function* enterRegion = runtimeFunction(form.module(), regionStart, b.getVoidTy(), {b.getPtrTy(), int32, int32});
    Function* enterRow = runtimeFunction(form.module(), rowStart, int32, {int32, int32});
    Function* choose = runtimeFunction(form.module(), nextRegion, b.getInt64Ty(), {b.getPtrTy(), b.getPtrTy()});
    GlobalVariable* table = meetingTable(*loops, form.meetings);
    for (unsigned r = 0; r < count; ++r) {
        Region& region = *form.regions[r];
        BasicBlock* before = form.entry;
        if (r > 0) {
            before = BasicBlock::Create(context, "loops.open", loops);
            open->addCase(b.getInt32(r), before);
        }
        // A loop over the rows of the block's threads, and in each over its threads, x fastest:
        // threadIdx.x is the inner loop's induction, y and z do not change in it.
        BasicBlock* row = BasicBlock::Create(context, "loops.row", loops);
        region.everyone = r == 0 ? nullptr : everyone;
        BasicBlock* header = region.header = BasicBlock::Create(context, "loops.thread", loops);
        region.prologue = BasicBlock::Create(context, "loops.prologue", loops);
        region.step = BasicBlock::Create(context, "loops.step", loops);
        BasicBlock* rowStep = region.rowStep = BasicBlock::Create(context, "loops.next.row", loops);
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
        b.CreateBr(row);

        // Each thread's meeting, or-ed and and-ed over the threads: equal where all agree.
        b.SetInsertPoint(row);
        PHINode* rowFirst = b.CreatePHI(int32, 2, "row.first");
        PHINode* anyRow = b.CreatePHI(int32, 2, "any.row");
        PHINode* allRow = b.CreatePHI(int32, 2, "all.row");
        CallInst* rowEnd = b.CreateCall(enterRow, {rowFirst, last}, "row.end");
        form.inlined.push_back(rowEnd);
        Value* firstX = b.CreateLoad(int32, form.threadX, "row.first.x");
        region.index[1] = b.CreateLoad(int32, b.CreateConstInBoundsGEP1_32(int32, form.threadX, 1), "row.y");
        region.index[2] = b.CreateLoad(int32, b.CreateConstInBoundsGEP1_32(int32, form.threadX, 2), "row.z");
        b.CreateBr(header);
        b.SetInsertPoint(header);
        region.thread = b.CreatePHI(int32, 2, "thread");
        PHINode* any = b.CreatePHI(int32, 2, "any");
        PHINode* all = b.CreatePHI(int32, 2, "all");
        // A row's threads from the first: x stays below blockDim.x, so neither wraps.
        region.index[0] = b.CreateAdd(firstX, b.CreateSub(region.thread, rowFirst, "", true, true), "x", true, true);
        b.CreateStore(region.index[0], form.threadX);
        b.SetInsertPoint(region.step);
        region.waits = b.CreatePHI(int32, 4, "waits");
        Value* anyNext = b.CreateOr(any, region.waits);
        Value* allNext = b.CreateAnd(all, region.waits);
        Value* following = b.CreateAdd(region.thread, b.getInt32(1), "next", true, true);
        region.latch = b.CreateCondBr(b.CreateICmpULT(following, rowEnd), header, rowStep);
        b.SetInsertPoint(rowStep);
        b.CreateCondBr(b.CreateICmpULT(rowEnd, last), row, decide);
        rowFirst->addIncoming(first, before);
        rowFirst->addIncoming(rowEnd, rowStep);
        anyRow->addIncoming(b.getInt32(0), before);
        anyRow->addIncoming(anyNext, rowStep);
        allRow->addIncoming(b.getInt32(~0u), before);
        allRow->addIncoming(allNext, rowStep);
        region.thread->addIncoming(rowFirst, row);
        region.thread->addIncoming(following, region.step);
        any->addIncoming(anyRow, row);
        any->addIncoming(anyNext, region.step);
        all->addIncoming(allRow, row);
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
        BasicBlock* agreed = BasicBlock::Create(context, "loops.agreed", loops);
        b.CreateCondBr(agree, agreed, ask);
        b.SetInsertPoint(agreed);
        next.store(b, anyNext, b.getInt32(0), form.threads, true);
        b.CreateBr(dispatch);
        b.SetInsertPoint(ask);
        Value* chosen = b.CreateCall(choose, {form.waiting, table});
        next.store(b, b.CreateTrunc(chosen, int32),
                   b.CreateAnd(b.CreateTrunc(b.CreateLShr(chosen, openedFirstShift), int32),
                               b.getInt32((1u << (openedLastShift - openedFirstShift)) - 1)),
                   b.CreateTrunc(b.CreateLShr(chosen, openedLastShift), int32), false);
        b.CreateBr(dispatch);

        copyRegion(form, b, r);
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
                RemapDbgRecordRange(&form.module(), i.getDbgRecordRange(), region.copies,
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

// Whether a warp meeting's 64-bit `operand` is `value`, widened or with its bits taken as an
// integer; and `operand`'s bits taken back to the value's type.
bool packed(Value* operand, Value* value) {
    while (operand != value && isa<ZExtInst, SExtInst, BitCastInst>(operand))
        operand = cast<CastInst>(operand)->getOperand(0);
    return operand == value;
}
Value* unpacked(IRBuilder<>& b, Value* bits, Value* operand, Value* value) {
    if (operand == value)
        return bits;
    auto* cast = llvm::cast<CastInst>(operand);
    Type* inner = cast->getSrcTy();
    return unpacked(b, isa<BitCastInst>(cast) ? b.CreateBitCast(bits, inner) : b.CreateTrunc(bits, inner),
                    cast->getOperand(0), value);
}

// What a use takes from an earlier region: a value computed again, once before the loops or
// per thread in the region's prologue; the value a shuffle took, from the shuffle's array in
// the region after it; or a kept one, which each copy of it stores in the running thread's
// element of its array, and the use loads in the prologue, or at the use where the region may
// make it before. The arrays of kept values go the widest first, so that none needs padding.
void passValues(LoopForm& form, IRBuilder<>& b, ArrayRef<Taken> taken) {
    const DataLayout& layout = form.module().getDataLayout();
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

// In the loop over a row's threads, threadIdx.x is the loop's induction, y and z the row's: its
// reads of them take those. Whether every other access of threadIdx there is one such a loop
// follows: its store of x.
bool takeThreadIndex(Loop& loop, const std::array<Value*, 3>& index, const GlobalVariable& threadIndex) {
    const DataLayout& layout = loop.getHeader()->getModule()->getDataLayout();
    bool followed = true;
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : make_early_inc_range(*block)) {
            Value* address = getLoadStorePointerOperand(&i);
            if (address == nullptr)
                continue;
            APInt offset(layout.getIndexTypeSizeInBits(address->getType()), 0);
            Value* base = address->stripAndAccumulateInBoundsConstantOffsets(layout, offset);
            if (auto* local = dyn_cast<IntrinsicInst>(base);
                local && local->getIntrinsicID() == Intrinsic::threadlocal_address)
                base = local->getArgOperand(0);
            if (base != &threadIndex)
                continue;
            auto* load = dyn_cast<LoadInst>(&i);
            const bool simple = load ? load->isSimple() : cast<StoreInst>(i).isSimple();
            const bool word = getLoadStoreType(&i)->isIntegerTy(32) && simple;
            const bool field = offset == 0 || offset == 4 || offset == 8;
            if (load && word && field) {
                load->replaceAllUsesWith(index[offset.getZExtValue() / 4]);
                load->eraseFromParent();
            } else {
                followed = followed && word && !load && offset == 0;
            }
        }
    return followed;
}

// Where every thread of the block waits at the region's meeting, as after a loop where all agreed,
// none need be asked where it waits: a copy of the loop over a row that asks none runs then, with
// nothing for the vectoriser to mask but the kernel's own conditions.
void loopForEveryone(Region& region, Loop& loop) {
    ValueToValueMapTy map;
    SmallVector<BasicBlock*, 16> copies;
    for (BasicBlock* block : loop.blocks()) {
        BasicBlock* copy = CloneBasicBlock(block, map, ".everyone", block->getParent());
        map[block] = copy;
        copies.push_back(copy);
    }
    remapInstructionsInBlocks(copies, map);
    const SmallPtrSet<BasicBlock*, 16> copied(copies.begin(), copies.end());
    auto* header = cast<BasicBlock>(map[region.header]);
    auto* step = cast<BasicBlock>(map[region.step]);
    step->removePredecessor(header);
    header->getTerminator()->eraseFromParent();
    BranchInst::Create(cast<BasicBlock>(map[region.prologue]), header);
    // The row's start, which inlining the runtime's row may have moved from the row's first block.
    BasicBlock* row = loop.getLoopPredecessor();
    Instruction* enter = row->getTerminator();
    BranchInst::Create(header, region.header, region.everyone, row);
    enter->eraseFromParent();
    // What the loop leaves for after it comes from either loop.
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : *block) {
            SmallVector<Use*, 4> outside;
            for (Use& use : i.uses())
                if (BasicBlock* at = cast<Instruction>(use.getUser())->getParent();
                    !loop.contains(at) && !copied.contains(at))
                    outside.push_back(&use);
            if (outside.empty())
                continue;
            PHINode* either = PHINode::Create(i.getType(), 2, i.getName() + ".after");
            either->insertBefore(region.rowStep->begin());
            either->addIncoming(&i, region.step);
            either->addIncoming(map[&i], step);
            for (Use* use : outside)
                use->set(either);
        }
    region.threadLoops.push_back({header, cast<BranchInst>(map[region.latch]), map[region.index[0]]});
}

// What the loop reads of the task and of the block's variables is the same for every thread: read
// once before the loops, so that the vectoriser sees values that do not change in the loop.
void readBlockConstantsOnce(LoopForm& form, Loop& loop) {
    Argument* task = form.loops->getArg(0);
    DenseMap<Value*, Recompute> known;
    SmallVector<Instruction*, 16> constants;
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : *block)
            if (isa<LoadInst>(i) && recomputation(&i, task, known) == Recompute::once)
                constants.push_back(&i);
    DenseMap<Value*, Value*> once;
    for (Instruction* constant : constants)
        constant->replaceAllUsesWith(recompute(constant, form.entry->getTerminator(), once));
    for (Instruction* constant : constants)
        constant->eraseFromParent();
}

// Removes the thread's own code, which the regions have copied; false where a use of it is
// left, a fault of this pass.
bool dropThreadCode(LoopForm& form) {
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

}  // namespace

Function* makeLoops(Function& thread, ArrayRef<CallBase*> threadMeetings) {
    GlobalVariable* threadIndex = thread.getParent()->getNamedGlobal(threadVariable);
    if (threadIndex == nullptr || !threadIndex->isThreadLocal() || !loopable(thread, threadMeetings))
        return nullptr;
    LoopForm form;
    form.threadIndex = threadIndex;
    ValueToValueMapTy map;
    SmallVector<ReturnInst*, 4> returns;
    form.loops = copyOfThread(thread, Type::getVoidTy(thread.getContext()), ".loops", map, returns);
    for (CallBase* meeting : threadMeetings)
        form.meetings.push_back(cast<CallBase>(map[meeting]));
    if (!cutIntoRegions(form, returns)) {
        LLVM_DEBUG(dbgs() << thread.getName() << ": no loops, its regions copy too much of it\n");
        form.loops->eraseFromParent();
        return nullptr;
    }
    if (lanesMayMeetApart(form)) {
        LLVM_DEBUG(dbgs() << thread.getName() << ": no loops, lanes may wait at two calls of one warp operation\n");
        form.loops->eraseFromParent();
        return nullptr;
    }
    IRBuilder<> b(thread.getContext());
    layOutArrays(form, b);
    buildLoops(form, b);
    passValues(form, b, takenValues(form));
    // Code this pass made wrongly would crash the compiler later: the coroutines take it.
    if (!dropThreadCode(form) || verifyFunction(*form.loops)) {
        LLVM_DEBUG(dbgs() << thread.getName() << ": no loops, this pass made them wrongly\n");
        form.loops->eraseFromParent();
        return nullptr;
    }
    LLVM_DEBUG(dbgs() << thread.getName() << ": " << form.regions.size() << " loops, keeping "
                      << form.bytesPerThread << " bytes per thread\n");
    inlineRuntimeCalls(form.inlined);
    const auto threadLoop = [](LoopInfo& loops, BasicBlock* header) {
        Loop* loop = loops.getLoopFor(header);
        return loop && loop->getHeader() == header ? loop : nullptr;
    };
    {
        DominatorTree dominators(*form.loops);
        LoopInfo loopInfo(dominators);
        for (auto& region : form.regions) {
            Loop* loop = threadLoop(loopInfo, region->header);
            if (loop == nullptr)
                continue;
            region->threadLoops.push_back({region->header, region->latch, region->index[0]});
            // Only where the loop leaves to the next row alone: a path that ends the block (a
            // failed assert) would be reached from both loops.
            if (region->everyone && loop->contains(region->prologue) && loop->getLoopPredecessor() &&
                loop->getUniqueExitBlock() == region->rowStep)
                loopForEveryone(*region, *loop);
        }
    }
    DominatorTree dominators(*form.loops);
    LoopInfo loopInfo(dominators);
    for (auto& region : form.regions)
        for (const Region::ThreadLoop& threads : region->threadLoops) {
            Loop& loop = *threadLoop(loopInfo, threads.header);
            const bool followed = takeThreadIndex(loop, {threads.x, region->index[1], region->index[2]}, *threadIndex);
            readBlockConstantsOnce(form, loop);
            markThreadLoop(loop, *threads.latch, followed);
        }
    if (verifyFunction(*form.loops)) {
        LLVM_DEBUG(dbgs() << thread.getName() << ": no loops, this pass made their rows wrongly\n");
        form.loops->eraseFromParent();
        return nullptr;
    }
    return form.loops;
}

}  // namespace split
