#include "vectorise.h"

#include "plugin_contract.h"
#include "thread_copy.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/Analysis/VectorUtils.h"
#include "llvm/Demangle/Demangle.h"
#include "llvm/IR/DiagnosticHandler.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar/EarlyCSE.h"
#include "llvm/Transforms/Scalar/SimplifyCFG.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Vectorize/LoopVectorize.h"

#include <algorithm>
#include <memory>

using namespace llvm;

namespace split {
namespace {

// The property that marks a thread loop, among those LLVM reads from a loop's metadata.
constexpr const char* threadLoopMark = "cpu-runtime-split.threads";
constexpr const char* vectoriserName = "loop-vectorize";
constexpr const char* scalarAsked = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SCALAR);

MDNode* property(LLVMContext& c, StringRef name, Metadata* value = nullptr) {
    SmallVector<Metadata*, 2> operands{MDString::get(c, name)};
    if (value != nullptr)
        operands.push_back(value);
    return MDNode::get(c, operands);
}

// A loop's metadata: a node of its own that names itself first, then the loop's properties.
MDNode* loopId(LLVMContext& c, ArrayRef<Metadata*> properties) {
    SmallVector<Metadata*, 4> operands{nullptr};
    operands.append(properties.begin(), properties.end());
    MDNode* id = MDNode::getDistinct(c, operands);
    id->replaceOperandWith(0, id);
    return id;
}

bool isThreadLoop(const Loop& loop) {
    MDNode* id = loop.getLoopID();
    return id != nullptr && findOptionMDForLoopID(id, threadLoopMark) != nullptr;
}

// Why a thread loop cannot run its threads in vectors, in this pass's words where it knows the
// cause; empty where the vectoriser's own reason is to be given.
std::string knownObstacle(const Loop& loop) {
    if (!loop.isInnermost())
        return "a loop of the kernel's runs inside the loop over its threads";
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : *block) {
            if (i.isAtomic())
                return "an atomic operation or fence";
            if (i.isVolatile())
                return "a volatile access";
            const auto* call = dyn_cast<CallBase>(&i);
            if (call == nullptr || isa<IntrinsicInst>(call))
                continue;
            const Function* callee = call->getCalledFunction();
            if (callee == nullptr)
                return "a call through a pointer";
            return "a call of " + demangle(callee->getName());
        }
    return "";
}

// What the vectoriser said of each loop, by its header, while it ran on one function: its remarks
// are kept here, and shown only where the compile asked for them.
class VectoriserRemarks : public DiagnosticHandler {
public:
    struct Said {
        unsigned width = 0;
        std::string why;
    };

    VectoriserRemarks(std::unique_ptr<DiagnosticHandler> outer, const Function& f)
        : outer_(std::move(outer)), function_(f) {}
    std::unique_ptr<DiagnosticHandler> takeOuter() { return std::move(outer_); }
    const DenseMap<const Value*, Said>& said() const { return said_; }

    bool handleDiagnostics(const DiagnosticInfo& d) override {
        const auto* remark = dyn_cast<DiagnosticInfoIROptimization>(&d);
        if (remark == nullptr || &remark->getFunction() != &function_)
            return outer_->handleDiagnostics(d);
        note(*remark);
        return !askedOutside(*remark) || outer_->handleDiagnostics(d);
    }
    bool isAnalysisRemarkEnabled(StringRef) const override { return true; }
    bool isMissedOptRemarkEnabled(StringRef) const override { return true; }
    bool isPassedOptRemarkEnabled(StringRef) const override { return true; }
    bool isAnyRemarkEnabled() const override { return true; }

private:
    void note(const DiagnosticInfoIROptimization& remark) {
        Said& said = said_[remark.getCodeRegion()];
        if (isa<OptimizationRemark>(remark)) {
            for (const auto& argument : remark.getArgs())
                if (argument.Key == "VectorizationFactor")
                    said.width = unsigned(std::max(1, std::atoi(argument.Val.c_str())));
        } else if (said.why.empty()) {
            // Its first reason, without the words that each begins with; the missed remark that
            // follows says no more.
            const std::string text = remark.getMsg();
            const StringRef prefix = "loop not vectorized";
            StringRef reason = text;
            reason.consume_front(prefix);
            said.why = reason.ltrim(": ").str();
        }
    }
    // Whether the compile's own options show this remark of the vectoriser.
    bool askedOutside(const DiagnosticInfoIROptimization& remark) const {
        if (isa<OptimizationRemark>(remark))
            return outer_->isPassedOptRemarkEnabled(vectoriserName);
        if (isa<OptimizationRemarkMissed>(remark))
            return outer_->isMissedOptRemarkEnabled(vectoriserName);
        return outer_->isAnalysisRemarkEnabled(vectoriserName);
    }

    std::unique_ptr<DiagnosticHandler> outer_;
    const Function& function_;
    DenseMap<const Value*, Said> said_;
};

// Runs LLVM's loop vectoriser on `f`, and returns what it said.
DenseMap<const Value*, VectoriserRemarks::Said> runVectoriser(Function& f, FunctionAnalysisManager& am) {
    LLVMContext& context = f.getContext();
    auto remarks = std::make_unique<VectoriserRemarks>(context.getDiagnosticHandler(), f);
    VectoriserRemarks* listening = remarks.get();
    context.setDiagnosticHandler(std::move(remarks));
    FunctionPassManager vectorise;
    vectorise.addPass(LoopVectorizePass());
    am.invalidate(f, vectorise.run(f, am));
    auto said = listening->said();
    context.setDiagnosticHandler(listening->takeOuter());
    return said;
}

// The scalar form: the same loops, which the vectoriser leaves as they are.
void keepScalar(Function& f) {
    LLVMContext& c = f.getContext();
    for (BasicBlock& block : f) {
        Instruction* latch = block.getTerminator();
        MDNode* id = latch ? latch->getMetadata(LLVMContext::MD_loop) : nullptr;
        if (id != nullptr && findOptionMDForLoopID(id, threadLoopMark) != nullptr)
            latch->setMetadata(LLVMContext::MD_loop,
                               loopId(c, {property(c, threadLoopMark),
                                          property(c, "llvm.loop.vectorize.enable",
                                                   ConstantAsMetadata::get(ConstantInt::getFalse(c)))}));
    }
}

// Makes `f` run `scalar` in its place where the runtime asks for the scalar form.
void runScalarWhereAsked(Function& f, Function& scalar) {
    LLVMContext& c = f.getContext();
    BasicBlock* vector = &f.getEntryBlock();
    BasicBlock* choose = BasicBlock::Create(c, "loops.choose", &f, vector);
    BasicBlock* runScalar = BasicBlock::Create(c, "loops.scalar", &f, vector);
    for (Instruction& i : make_early_inc_range(*vector))
        if (isa<AllocaInst>(i))
            i.moveBefore(*choose, choose->end());
    IRBuilder<> b(choose);
    // A call of a function with debug information needs a line, in a function that has them.
    const auto located = find_if(*vector, [](const Instruction& i) { return bool(i.getDebugLoc()); });
    if (located != vector->end())
        b.SetCurrentDebugLocation(located->getDebugLoc());
    Value* asked = b.CreateCall(runtimeFunction(*f.getParent(), scalarAsked, b.getInt32Ty(), {}));
    b.CreateCondBr(b.CreateICmpNE(asked, b.getInt32(0)), runScalar, vector);
    b.SetInsertPoint(runScalar);
    b.CreateCall(&scalar, {f.getArg(0)});
    b.CreateRetVoid();
}

// Takes the addresses of the worker's thread-local variables (the built-in ones, shared memory) to
// the function's entry: they are the same throughout, and a call of the intrinsic in a loop keeps
// the vectoriser out.
void hoistThreadLocalAddresses(Function& f) {
    Instruction* entry = &*f.getEntryBlock().getFirstNonPHIOrDbgOrAlloca();
    for (BasicBlock& block : f)
        for (Instruction& i : make_early_inc_range(block))
            if (auto* local = dyn_cast<IntrinsicInst>(&i);
                local && local->getIntrinsicID() == Intrinsic::threadlocal_address &&
                isa<GlobalValue>(local->getArgOperand(0)) && &i != entry)
                local->moveBefore(entry);
}

// Whether `loop` does more than note each thread's index: a row's threads that return at once
// make a loop of their own.
bool doesWork(const Loop& loop) {
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : *block) {
            auto* store = dyn_cast<StoreInst>(&i);
            const Value* base = store ? getUnderlyingObject(store->getPointerOperand()) : nullptr;
            if (const auto* local = dyn_cast_or_null<IntrinsicInst>(base);
                local && local->getIntrinsicID() == Intrinsic::threadlocal_address)
                base = local->getArgOperand(0);
            const bool notesIndex = base != nullptr && base->getName() == "threadIdx";
            if (i.mayReadOrWriteMemory() && !notesIndex)
                return true;
        }
    return false;
}

// Whether clang was asked to vectorise `loop`, or has: the runtime's loop over a row's threads
// (and its remainder), or one of the kernel's own.
bool askedToVectorise(const Loop& loop) {
    MDNode* id = loop.getLoopID();
    return id != nullptr && (findOptionMDForLoopID(id, "llvm.loop.vectorize.enable") != nullptr ||
                             findOptionMDForLoopID(id, "llvm.loop.isvectorized") != nullptr);
}

// The most lanes of a vector that `loop` computes with; 0 where it computes with none.
unsigned widestVector(const Loop& loop) {
    unsigned lanes = 0;
    for (BasicBlock* block : loop.blocks())
        for (Instruction& i : *block)
            if (auto* vector = dyn_cast<FixedVectorType>(i.getType()))
                lanes = std::max(lanes, vector->getNumElements());
    return lanes;
}

}  // namespace

void markThreadLoop(Loop& loop, BranchInst& latch, bool independent) {
    LLVMContext& c = latch.getContext();
    SmallVector<Metadata*, 2> properties{property(c, threadLoopMark)};
    if (independent) {
        MDNode* group = MDNode::getDistinct(c, {});
        for (BasicBlock* block : loop.blocks())
            for (Instruction& i : *block)
                if (i.mayReadOrWriteMemory())
                    i.setMetadata(LLVMContext::MD_access_group,
                                  uniteAccessGroups(i.getMetadata(LLVMContext::MD_access_group), group));
        properties.push_back(property(c, "llvm.loop.parallel_accesses", group));
    }
    latch.setMetadata(LLVMContext::MD_loop, loopId(c, properties));
}

Vectorised threadsNeverMeeting(Function& runThreads) {
    Vectorised verdict;
    DominatorTree dominators(runThreads);
    LoopInfo loopInfo(dominators);
    // The loop over a row that clang is asked to vectorise, outside any such loop of the kernel's,
    // not the scalar form's (of width 1); once vectorised, it and its scalar remainder say so.
    for (Loop* loop : loopInfo.getLoopsInPreorder()) {
        MDNode* id = loop->getLoopID();
        const Loop* outer = loop->getParentLoop();
        while (outer != nullptr && !askedToVectorise(*outer))
            outer = outer->getParentLoop();
        if (!askedToVectorise(*loop) || outer != nullptr ||
            findOptionMDForLoopID(id, "llvm.loop.vectorize.width") != nullptr || !doesWork(*loop))
            continue;
        const unsigned lanes = loop->isInnermost() ? widestVector(*loop) : 0;
        const bool remainder = findOptionMDForLoopID(id, "llvm.loop.isvectorized") != nullptr && lanes == 0;
        if (remainder)
            continue;
        ++verdict.loops;
        if (lanes > 1) {
            ++verdict.vectorised;
            verdict.width = std::max(verdict.width, lanes);
        } else if (verdict.why.empty()) {
            verdict.why = knownObstacle(*loop);
            if (verdict.why.empty())
                verdict.why = "the vectoriser left it";
        }
    }
    return verdict;
}

Vectorised vectoriseThreadLoops(Function& loops, FunctionAnalysisManager& am) {
    Vectorised verdict;
    ValueToValueMapTy map;
    Function* scalar = CloneFunction(&loops, map);
    scalar->setName(loops.getName() + ".scalar");
    keepScalar(*scalar);

    // The loops as the vectoriser will see them, after a clean-up, with this pass's reasons.
    hoistThreadLocalAddresses(loops);
    FunctionPassManager cleanUp;
    cleanUp.addPass(EarlyCSEPass(true));
    cleanUp.addPass(InstCombinePass());
    cleanUp.addPass(SimplifyCFGPass());
    am.invalidate(loops, cleanUp.run(loops, am));
    SmallVector<std::pair<const BasicBlock*, std::string>, 8> threadLoops;
    for (Loop* loop : am.getResult<LoopAnalysis>(loops).getLoopsInPreorder())
        if (isThreadLoop(*loop))
            threadLoops.emplace_back(loop->getHeader(),
                                     findOptionMDForLoopID(loop->getLoopID(), "llvm.loop.parallel_accesses")
                                         ? knownObstacle(*loop)
                                         : "it reads threadIdx in a way this pass does not follow");
    const auto said = runVectoriser(loops, am);
    for (const auto& [header, obstacle] : threadLoops) {
        ++verdict.loops;
        const auto found = said.find(header);
        const VectoriserRemarks::Said heard = found == said.end() ? VectoriserRemarks::Said{} : found->second;
        if (heard.width > 1) {
            ++verdict.vectorised;
            verdict.width = std::max(verdict.width, heard.width);
        } else if (verdict.why.empty()) {
            verdict.why = !obstacle.empty() ? obstacle : !heard.why.empty() ? heard.why : "the vectoriser left it";
        }
    }
    if (verdict.vectorised == 0)
        scalar->eraseFromParent();
    else
        runScalarWhereAsked(loops, *scalar);
    return verdict;
}

}  // namespace split
