#include "coroutine_form.h"

#include "meetings.h"
#include "plugin_contract.h"
#include "thread_copy.h"

#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"

using namespace llvm;

namespace split {
namespace {

// The runtime's functions, by their names in the object code.
constexpr const char* frameOfThread = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_FRAME);
constexpr const char* resultOfMeeting = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_RESULT);

}  // namespace

Function* makeCoroutine(Function& thread) {
    Module& module = *thread.getParent();
    LLVMContext& context = module.getContext();
    Type* pointer = PointerType::getUnqual(context);
    Type* int32 = Type::getInt32Ty(context);
    Type* int64 = Type::getInt64Ty(context);
    ValueToValueMapTy map;
    SmallVector<ReturnInst*, 4> returns;
    Function* coroutine = copyOfThread(thread, pointer, ".coroutine", map, returns);
    coroutine->setPresplitCoroutine();

    BasicBlock* body = &coroutine->getEntryBlock();
    BasicBlock* entry = BasicBlock::Create(context, "coroutine.entry", coroutine, body);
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
    Value* promise = b.CreateAlloca(b.getInt8Ty(), nullptr, "coroutine.promise");
    Value* id = b.CreateCall(Intrinsic::getDeclaration(&module, Intrinsic::coro_id),
                             {b.getInt32(0), promise, none, none});
    Value* size = b.CreateCall(Intrinsic::getDeclaration(&module, Intrinsic::coro_size, {int64}));
    CallInst* memory = b.CreateCall(runtimeFunction(module, frameOfThread, pointer, {int64}), {size});
    Value* handle = b.CreateCall(Intrinsic::getDeclaration(&module, Intrinsic::coro_begin), {id, memory});
    b.CreateBr(body);

    // Where the thread gives way: suspended at a meeting, or at its end. Its frame is the
    // runtime's, which is never freed here.
    BasicBlock* leave = BasicBlock::Create(context, "coroutine.leave", coroutine);
    b.SetInsertPoint(leave);
    b.CreateCall(Intrinsic::getDeclaration(&module, Intrinsic::coro_end),
                 {none, b.getFalse(), ConstantTokenNone::get(context)});
    b.CreateRet(handle);
    BasicBlock* destroyed = BasicBlock::Create(context, "coroutine.destroyed", coroutine);
    BranchInst::Create(leave, destroyed);
    for (ReturnInst* r : returns) {
        BranchInst::Create(leave, r);
        r->eraseFromParent();
    }

    Function* result = runtimeFunction(module, resultOfMeeting, int64, {});
    Function* suspend = Intrinsic::getDeclaration(&module, Intrinsic::coro_suspend);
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
        CallInst* arrival =
            b.CreateCall(runtimeFunction(module, kind.arrival, Type::getVoidTy(context), types), arguments);
        for (unsigned i = 0; i < meeting->arg_size(); ++i)  // zeroext of the WarpOp, say
            for (const Attribute& a : meeting->getAttributes().getParamAttrs(i))
                arrival->addParamAttr(i + 1, a);
        inlined.push_back(arrival);
        Value* state = b.CreateCall(suspend, {ConstantTokenNone::get(context), b.getFalse()});
        BasicBlock* before = meeting->getParent();
        BasicBlock* resumed = SplitBlock(before, meeting, static_cast<DominatorTree*>(nullptr), nullptr, nullptr,
                                         "coroutine.resumed");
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
    inlineRuntimeCalls(inlined);
    // Code this pass made wrongly would crash the coroutine lowering: the blocks run on fibers.
    if (verifyFunction(*coroutine)) {
        coroutine->eraseFromParent();
        return nullptr;
    }
    return coroutine;
}

}  // namespace split
