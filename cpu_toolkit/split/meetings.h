// Finding the meetings: the runtime's functions at which GPU threads meet, and where and whether a
// thread function meets others in a way the split forms can follow.
#pragma once

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DenseSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Module.h"

#include <string>

namespace split {

// A function at which GPU threads meet, and what a coroutine calls in its place: the same
// arguments, after the meeting's number.
struct MeetingFunction {
    const char* name;
    const char* arrival;
    bool hasResult;
};

// The meeting function that `f` is, or null.
const MeetingFunction* meetingFunction(const llvm::Function* f);

// Whether a meeting is a barrier of the block; else it is an operation of a warp.
bool isBarrier(const llvm::CallBase& meeting);

// A meeting's last two arguments name it: file and line.
llvm::Value* fileOf(const llvm::CallBase& meeting);
llvm::Value* lineOf(const llvm::CallBase& meeting);

// Where GPU threads meet in the functions of a module.
class MeetingFinder {
public:
    explicit MeetingFinder(llvm::Module& m);

    // Asks the inliner to inline every function in which GPU threads may meet (kernels, device
    // functions with barriers), so that the meetings are in the thread functions to split.
    // Inlining them changes nothing a GPU thread does; a recursion stays as it is.
    bool inlineMeetings();

    // The meetings of `thread`, in its code's order; false, with the reason in `why`, where its
    // threads may meet in a way that no split form can follow.
    bool find(llvm::Function& thread, llvm::SmallVectorImpl<llvm::CallBase*>& meetings, std::string& why);

private:
    bool meetsInside(const llvm::Function* f);
    bool meetsAtCall(const llvm::Function* callee) const;
    void findFunctionsThatMayMeet();
    bool mayMeet(const llvm::Function* f);

    llvm::Module& module_;
    const bool separateCompilation_;
    bool mayMeetFound_ = false;
    llvm::DenseSet<const llvm::Function*> mayMeet_;
    llvm::DenseMap<const llvm::Function*, bool> meetsInside_;
};

}  // namespace split
