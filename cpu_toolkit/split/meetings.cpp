#include "meetings.h"

#include "plugin_contract.h"

#include "llvm/Demangle/Demangle.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;
using namespace cpu_runtime::detail;

namespace split {
namespace {

// cpu_runtime::detail::syncThreads(const char*, int) and warpMeet(WarpOp, unsigned, ...); the
// first is the block's barrier.
constexpr MeetingFunction meetingFunctions[] = {
    {syncThreadsSymbol, CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_ARRIVE_AT_BARRIER), false},
    {warpMeetSymbol, CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_ARRIVE_AT_WARP_OP), true},
};

// Functions that wait for other GPU threads in ways a split cannot follow: a grid's or a cluster's
// barrier, which needs other blocks running at once, and a launch from a GPU thread, which runs a
// grid inside it.
constexpr const char* fiberOnlyFunctions[] = {syncGridSymbol, syncClusterSymbol, runKernelSymbol};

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

}  // namespace

const MeetingFunction* meetingFunction(const Function* f) {
    if (f == nullptr)
        return nullptr;
    for (const MeetingFunction& m : meetingFunctions)
        if (f->getName() == m.name)
            return &m;
    return nullptr;
}

bool isBarrier(const CallBase& meeting) {
    return meetingFunction(meeting.getCalledFunction()) == &meetingFunctions[0];
}

Value* fileOf(const CallBase& meeting) { return meeting.getArgOperand(meeting.arg_size() - 2); }
Value* lineOf(const CallBase& meeting) { return meeting.getArgOperand(meeting.arg_size() - 1); }

// The header's marker of -rdc may be a variable or an alias of one.
MeetingFinder::MeetingFinder(Module& m)
    : module_(m), separateCompilation_(m.getNamedValue(CPU_RUNTIME_NAME_OF(CPU_RUNTIME_RDC_MARKER)) != nullptr) {}

bool MeetingFinder::inlineMeetings() {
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

// Whether `f` or a function it calls by name, defined here, meets other GPU threads; the host
// code that launches kernels does not.
bool MeetingFinder::meetsInside(const Function* f) {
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

// Whether a call of `callee` (null through a pointer) may meet other GPU threads, by what the
// callee is, not by what it calls.
bool MeetingFinder::meetsAtCall(const Function* callee) const {
    return callee == nullptr || meetingFunction(callee) || isFiberOnly(callee) ||
           (callee->isDeclaration() && mayBeDeviceFunctionElsewhere(callee, separateCompilation_));
}

// The functions defined here in which a GPU thread may meet others: those with a call that may
// meet, then their callers, to a fixed point. A recursion meets only where a function of it does.
void MeetingFinder::findFunctionsThatMayMeet() {
    DenseMap<const Function*, SmallVector<const Function*, 4>> callers;
    SmallVector<const Function*, 32> found;
    for (const Function& f : module_) {
        if (f.isDeclaration())
            continue;
        bool meets = false;
        for (const Instruction& i : instructions(f))
            if (const auto* call = dyn_cast<CallBase>(&i); call && !call->isInlineAsm()) {
                const Function* callee = call->getCalledFunction();
                if (meetsAtCall(callee))
                    meets = true;
                else if (!callee->isDeclaration())
                    callers[callee].push_back(&f);
            }
        if (meets && mayMeet_.insert(&f).second)
            found.push_back(&f);
    }
    while (!found.empty())
        for (const Function* caller : callers.lookup(found.pop_back_val()))
            if (mayMeet_.insert(caller).second)
                found.push_back(caller);
}

// Whether a GPU thread may meet others inside `f` or what it calls.
bool MeetingFinder::mayMeet(const Function* f) {
    if (meetsAtCall(f))
        return true;
    if (!mayMeetFound_) {
        findFunctionsThatMayMeet();
        mayMeetFound_ = true;
    }
    return mayMeet_.contains(f);
}

bool MeetingFinder::find(Function& thread, SmallVectorImpl<CallBase*>& meetings, std::string& why) {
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

}  // namespace split
