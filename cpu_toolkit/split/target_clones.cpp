#include "target_clones.h"

#include "plugin_contract.h"
#include "thread_copy.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/IR/DiagnosticHandler.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/TargetParser/X86TargetParser.h"
#include "llvm/Transforms/Utils/Cloning.h"

using namespace llvm;
using namespace cpu_runtime::detail;

namespace split {
namespace {

// Marks the copies, which are not copied again.
constexpr const char* targetAttribute = "cpu-runtime-target";
constexpr const char* targetRequest = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_TARGET_REQUEST);
constexpr const char* chosenTarget = CPU_RUNTIME_NAME_OF(CPU_RUNTIME_CHOSEN_TARGET);

// The compiler's diagnostics, without the optimisers' remarks and warnings on the copies: the
// original's stand for them, and only the original has a place in the source that the compiler can
// name, and where a pragma (clang diagnostic ignored) reaches.
struct QuietCopies : DiagnosticHandler {
    static char marker;
    std::unique_ptr<DiagnosticHandler> next;

    explicit QuietCopies(std::unique_ptr<DiagnosticHandler> next) : DiagnosticHandler(&marker), next(std::move(next)) {}

    bool handleDiagnostics(const DiagnosticInfo& d) override {
        if (const auto* optimisation = dyn_cast<DiagnosticInfoOptimizationBase>(&d))
            if (optimisation->getFunction().hasFnAttribute(targetAttribute))
                return true;
        return next->handleDiagnostics(d);
    }
    bool isAnalysisRemarkEnabled(StringRef pass) const override { return next->isAnalysisRemarkEnabled(pass); }
    bool isMissedOptRemarkEnabled(StringRef pass) const override { return next->isMissedOptRemarkEnabled(pass); }
    bool isPassedOptRemarkEnabled(StringRef pass) const override { return next->isPassedOptRemarkEnabled(pass); }
    bool isAnyRemarkEnabled() const override { return next->isAnyRemarkEnabled(); }
};
char QuietCopies::marker;

void quietenCopies(LLVMContext& context) {
    if (context.getDiagHandlerPtr()->DiagnosticContext != &QuietCopies::marker)
        context.setDiagnosticHandler(std::make_unique<QuietCopies>(context.getDiagnosticHandler()));
}

// The function's features and those of the target, as a function's "target-features" lists them.
std::string featuresFor(const Function& f, StringRef target) {
    SmallVector<StringRef, 64> features;
    X86::getFeaturesForCPU(target, features, true);
    StringSet<> listed;
    std::string all;
    const auto add = [&](StringRef feature) {
        if (!feature.empty() && listed.insert(feature).second)
            all += (all.empty() ? "" : ",") + feature.str();
    };
    SmallVector<StringRef, 64> own;
    f.getFnAttribute("target-features").getValueAsString().split(own, ',');
    for_each(own, add);
    for_each(features, add);
    return all;
}

// `f`, or its copy for the target the runtime chose, computed before `at`.
Value* chosenCopy(Function& f, Instruction* at) {
    Module& m = *f.getParent();
    IRBuilder<> b(at);
    Function* choice = runtimeFunction(m, chosenTarget, b.getInt32Ty(), {});
    Value* chosen = b.CreateCall(choice, {}, "target");
    Value* result = &f;
    for (unsigned t = 1; t < unsigned(Target::count); ++t)
        result = b.CreateSelect(b.CreateICmpEQ(chosen, b.getInt32(t)), copyFor(f, Target(t)), result);
    return result;
}

// Where an instruction's operand can be computed: before it, or for a phi at the end of the
// block the value comes from.
Instruction* placeFor(Use& use) {
    auto* user = cast<Instruction>(use.getUser());
    if (auto* phi = dyn_cast<PHINode>(user))
        return phi->getIncomingBlock(use)->getTerminator();
    return user;
}

// Whether the use takes the function's address in an instruction (not a call of it), where the
// choice can be computed.
bool takesAddress(const Use& use) {
    auto* call = dyn_cast<CallBase>(use.getUser());
    return isa<Instruction>(use.getUser()) && (call == nullptr || !call->isCallee(&use));
}

bool copiesFor(Function& f) {
    return !f.isDeclaration() && !f.hasFnAttribute(targetAttribute);
}

}  // namespace

Function* copyFor(Function& f, Target target) {
    const std::string name = (f.getName() + "." + targetNames[unsigned(target)]).str();
    if (Function* made = f.getParent()->getFunction(name))
        return made;
    quietenCopies(f.getContext());
    ValueToValueMapTy map;
    Function* copy = CloneFunction(&f, map);
    copy->setName(name);
    copy->setLinkage(GlobalValue::InternalLinkage);
    copy->setComdat(nullptr);
    copy->addFnAttr(targetAttribute);
    copy->addFnAttr("target-cpu", targetNames[unsigned(target)]);
    copy->addFnAttr("target-features", featuresFor(f, targetNames[unsigned(target)]));
    // x86-64-v4 prefers vectors of 256 bits: AVX-512's are to run 16 floats at once.
    if (target == Target::x86_64_v4)
        copy->addFnAttr("prefer-vector-width", "512");
    return copy;
}

PreservedAnalyses CloneLaunchesForTargets::run(Module& m, ModuleAnalysisManager&) {
    Function* request = m.getFunction(targetRequest);
    if (request == nullptr)
        return PreservedAnalyses::all();
    for (User* user : make_early_inc_range(request->users())) {
        auto* call = dyn_cast<CallInst>(user);
        if (call == nullptr || call->getCalledFunction() != request || call->arg_size() != 1)
            continue;
        Value* asked = call->getArgOperand(0);
        auto* f = dyn_cast<Function>(asked->stripPointerCasts());
        call->replaceAllUsesWith(f != nullptr && copiesFor(*f) ? chosenCopy(*f, call) : asked);
        call->eraseFromParent();
    }
    return PreservedAnalyses::none();
}

PreservedAnalyses CloneSplitsForTargets::run(Module& m, ModuleAnalysisManager&) {
    SmallVector<Function*, 8> splits;
    for (Function& f : m)
        if (f.hasFnAttribute(splitAttribute) && copiesFor(f))
            splits.push_back(&f);
    for (Function* f : splits)
        for (Use& use : make_early_inc_range(f->uses()))
            if (takesAddress(use))
                use.set(chosenCopy(*f, placeFor(use)));
    return splits.empty() ? PreservedAnalyses::all() : PreservedAnalyses::none();
}

}  // namespace split
