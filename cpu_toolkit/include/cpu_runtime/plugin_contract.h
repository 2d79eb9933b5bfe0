// Private: what the runtime and the toolkit's compiler plugin (cpu_toolkit/split/) agree on. Plain
// C++, so that the plugin, built against LLVM, includes it as the runtime's headers do: the names of
// the functions the plugin calls or replaces, the kinds of meetings, and the layout of what the
// loops over a block's threads give the runtime.
#pragma once

#include <cstddef>

// The runtime's extern "C" functions that the plugin finds or calls, by the name that both the
// declaration and the plugin take from here.
#define CPU_RUNTIME_COROUTINE_REQUEST cpu_runtime_split_form  // replaced by a launch's coroutine
#define CPU_RUNTIME_LOOPS_REQUEST cpu_runtime_split_loops     // replaced by a launch's loops
#define CPU_RUNTIME_SPLIT_MEMORY cpu_runtime_split_first_frame  // a split block's frames or arrays
#define CPU_RUNTIME_COROUTINE_FRAME cpu_runtime_split_frame
#define CPU_RUNTIME_ARRIVE_AT_BARRIER cpu_runtime_split_arrive_block
#define CPU_RUNTIME_ARRIVE_AT_WARP_OP cpu_runtime_split_arrive_warp
#define CPU_RUNTIME_MEETING_RESULT cpu_runtime_split_result
#define CPU_RUNTIME_LOOPS_THREADS cpu_runtime_split_threads
#define CPU_RUNTIME_LOOPS_REGION cpu_runtime_split_region
#define CPU_RUNTIME_LOOPS_NEXT_THREAD cpu_runtime_split_next_thread
#define CPU_RUNTIME_LOOPS_NEXT_REGION cpu_runtime_split_next_region
#define CPU_RUNTIME_LOOPS_SHUFFLE cpu_runtime_split_shuffle
// Defined where device code is compiled for linking across files (-rdc).
#define CPU_RUNTIME_RDC_MARKER cpu_runtime_rdc

#define CPU_RUNTIME_NAME_OF(name) CPU_RUNTIME_NAME_OF_EXPANDED(name)
#define CPU_RUNTIME_NAME_OF_EXPANDED(name) #name

namespace cpu_runtime {
namespace detail {

// The operations at which the lanes of a warp meet. The loops over a block's threads run sync to
// shuffleXor, the first five; the coroutines all.
enum class WarpOp : unsigned char {
    sync,
    shuffle,
    shuffleUp,
    shuffleDown,
    shuffleXor,
    ballot,
    any,
    all,
    matchAny,
    matchAll,
    reduceAdd,
    reduceMin,
    reduceMax,
    reduceAnd,
    reduceOr,
    reduceXor,
    activeMask,
    count
};
constexpr WarpOp lastShuffle = WarpOp::shuffleXor;

// Meeting k of a kernel, from 1, in the table its loops give the runtime: a warp operation, or a
// barrier of the block, and where it is.
struct LoopMeeting {
    unsigned warpOp;
    int line;
    const char* file;
};
constexpr unsigned blockBarrier = ~0u;
// In the threads' array of where they wait: a thread that has returned.
constexpr unsigned returnedThread = 0;
// The next region the runtime opens for the loops: meeting | first << 32 | last << 48, the first
// and last thread (not included) by linear index.
constexpr unsigned openedFirstShift = 32;
constexpr unsigned openedLastShift = 48;

// The C++ functions and variables of the runtime that the plugin finds, by their names in the
// object code: the meetings of a block's threads (the barrier first), the ways to wait for others
// that no split can follow (a grid's barrier, a launch from a GPU thread), and the variable of a
// block's dynamic shared memory.
constexpr const char* syncThreadsSymbol = "_ZN11cpu_runtime6detail11syncThreadsEPKci";
constexpr const char* warpMeetSymbol = "_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci";
constexpr const char* syncGridSymbol = "_ZN11cpu_runtime6detail8syncGridEPKci";
constexpr const char* runKernelSymbol = "_ZN11cpu_runtime6detail9runKernelERKNS0_12KernelLaunchE";
constexpr const char* dynamicSharedSymbol = "_ZN11cpu_runtime6detail19workerDynamicSharedE";

// Every name the plugin expects in a file with a launch; one missing is an error of the compile,
// never a silent fall-back to fibers.
constexpr const char* pluginEntryPoints[] = {
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_REQUEST),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REQUEST),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_SPLIT_MEMORY),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_FRAME),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_ARRIVE_AT_BARRIER),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_ARRIVE_AT_WARP_OP),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_MEETING_RESULT),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_THREADS),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REGION),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_THREAD),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_REGION),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SHUFFLE),
    syncThreadsSymbol,
    warpMeetSymbol,
    syncGridSymbol,
    runKernelSymbol,
    dynamicSharedSymbol,
};

}  // namespace detail
}  // namespace cpu_runtime
