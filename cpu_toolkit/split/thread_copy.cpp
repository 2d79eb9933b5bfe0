/*
 * Clones a thread function under a new return type, finds or declares the runtime functions that
 * the clone calls, and inlines those calls whose bodies the module holds.
 */
#include "thread_copy.h"

#include "llvm/Transforms/Utils/Cloning.h"

using namespace llvm;

namespace split {

Function* runtimeFunction(Module& m, const char* name, Type* result, ArrayRef<Type*> params) {
    FunctionCallee f = m.getOrInsertFunction(name, FunctionType::get(result, params, false));
    auto* function = cast<Function>(f.getCallee());
    function->addFnAttr(Attribute::NoUnwind);
    return function;
}

Function* copyOfThread(Function& thread, Type* result, const char* suffix, ValueToValueMapTy& map,
                       SmallVectorImpl<ReturnInst*>& returns) {
    auto* type = FunctionType::get(result, thread.getFunctionType()->params(), false);
    Function* copy =
        Function::Create(type, GlobalValue::InternalLinkage, thread.getName() + suffix, thread.getParent());
    copy->setIsNewDbgInfoFormat(thread.IsNewDbgInfoFormat);
    for (auto [from, to] : zip(thread.args(), copy->args()))
        map[&from] = &to;
    // The arguments must be in `map` by now. The cloned returns still carry the thread's own type,
    // so where `result` differs the caller must replace them.
    CloneFunctionInto(copy, &thread, map, CloneFunctionChangeType::GlobalChanges, returns);
    // Cloning brings the thread's attributes along, so these go afterwards; optnone would make
    // optimisation passes skip the copy.
    copy->removeFnAttr(Attribute::NoInline);
    copy->removeFnAttr(Attribute::OptimizeNone);
    copy->addFnAttr(splitAttribute);
    return copy;
}

void inlineRuntimeCalls(ArrayRef<CallInst*> calls) {
    for (CallInst* call : calls) {
        InlineFunctionInfo info;
        // Each call must be direct. Inlining erases it, leaving its pointer in `calls` dangling; a
        // mere declaration has no body to inline.
        if (!call->getCalledFunction()->isDeclaration())
            InlineFunction(*call, info);
    }
}

}  // namespace split
