// Private: what the runtime and the toolkit's compiler plugin (cpu_toolkit/split/) agree on. Plain
// C++, so that the plugin, built against LLVM, includes it as the runtime's headers do: the names of
// the functions the plugin calls or replaces, the kinds of meetings, and the layout of what the
// loops over a block's threads give the runtime.
#pragma once

#include <cstddef>

// The runtime's extern "C" functions that the plugin finds or calls, by the name that both the
// declaration and the plugin take from here: the requests for a launch's two split forms, the
// memory of a split block, and what each form calls.
#define CPU_RUNTIME_LOOPS_REQUEST cpu_runtime_loops_request
#define CPU_RUNTIME_COROUTINE_REQUEST cpu_runtime_coroutine_request
#define CPU_RUNTIME_SPLIT_MEMORY cpu_runtime_split_memory
#define CPU_RUNTIME_LOOPS_THREADS cpu_runtime_loops_threads
#define CPU_RUNTIME_LOOPS_REGION cpu_runtime_loops_region
#define CPU_RUNTIME_LOOPS_ROW cpu_runtime_loops_row
#define CPU_RUNTIME_LOOPS_SCALAR cpu_runtime_loops_scalar
#define CPU_RUNTIME_LOOPS_NEXT_REGION cpu_runtime_loops_next_region
#define CPU_RUNTIME_LOOPS_SHUFFLE cpu_runtime_loops_shuffle
#define CPU_RUNTIME_COROUTINE_FRAME cpu_runtime_coroutine_frame
#define CPU_RUNTIME_COROUTINE_ARRIVE_AT_BARRIER cpu_runtime_coroutine_arrive_at_barrier
#define CPU_RUNTIME_COROUTINE_ARRIVE_AT_WARP_OP cpu_runtime_coroutine_arrive_at_warp_op
#define CPU_RUNTIME_COROUTINE_RESULT cpu_runtime_coroutine_result
// The request for a launch's function that runs threads one after another, compiled for the
// processor, and the runtime's choice of target that answers it and the split forms.
#define CPU_RUNTIME_TARGET_REQUEST cpu_runtime_target_request
#define CPU_RUNTIME_CHOSEN_TARGET cpu_runtime_chosen_target
// Defined where device code is compiled for linking across files (-rdc).
#define CPU_RUNTIME_RDC_MARKER cpu_runtime_rdc

#define CPU_RUNTIME_NAME_OF(name) CPU_RUNTIME_NAME_OF_EXPANDED(name)
#define CPU_RUNTIME_NAME_OF_EXPANDED(name) #name

namespace cpu_runtime {
namespace detail {

// The three ways the threads of a block run where they meet. The plugin splits a launch's GPU
// thread at its meetings into one of two forms: loops over the block's threads, one for each
// meeting that opens, or a coroutine per thread that gives way at each meeting. Where it cannot,
// and with CPU_RUNTIME_FIBERS=1 or under the race checker, each thread runs on a fiber, a context
// of its own that switches where threads meet, made when the block's threads first meet.
enum class BlockForm : unsigned char { loops, coroutines, fibers };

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

// The processors that kernels are compiled for, from the baseline up, by their names for the
// compiler (-march): the plugin makes a copy of each launch's functions for each target after the
// baseline, and the launch runs the copy of the target that the runtime chose at start, the best
// that the processor has, or at most the one the setting CPU_RUNTIME_TARGET names; its index is
// what CPU_RUNTIME_CHOSEN_TARGET() returns.
enum class Target : unsigned char { x86_64, x86_64_v3, x86_64_v4, count };
constexpr const char* targetNames[] = {"x86-64", "x86-64-v3", "x86-64-v4"};
static_assert(sizeof targetNames / sizeof targetNames[0] == unsigned(Target::count));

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
// that no split can follow (a grid's and a cluster's barrier, a launch from a GPU thread), and the
// variable of a block's dynamic shared memory.
constexpr const char* syncThreadsSymbol = "_ZN11cpu_runtime6detail11syncThreadsEPKci";
constexpr const char* warpMeetSymbol = "_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci";
constexpr const char* syncGridSymbol = "_ZN11cpu_runtime6detail8syncGridEPKci";
constexpr const char* syncClusterSymbol = "_ZN11cpu_runtime6detail11syncClusterEPKci";
constexpr const char* runKernelSymbol = "_ZN11cpu_runtime6detail9runKernelERKNS0_12KernelLaunchE";
constexpr const char* dynamicSharedSymbol = "_ZN11cpu_runtime6detail19workerDynamicSharedE";
// Where a file names a kernel by its address (cudaLaunchKernel, its attributes): the kernel and the
// launcher that runs it. The plugin names such kernels in its remarks by it, where a file has one.
constexpr const char* registerKernelSymbol =
    "_ZN11cpu_runtime6detail14registerKernelEPKvPFvS2_4dim3S3_PPvmbEmPKNS0_15ParameterLayoutE";

// Every name the plugin expects in a file with a launch; one missing is an error of the compile,
// never a silent fall-back to fibers.
constexpr const char* pluginEntryPoints[] = {
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REQUEST),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_REQUEST),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_SPLIT_MEMORY),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_THREADS),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_REGION),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_ROW),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SCALAR),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_NEXT_REGION),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_LOOPS_SHUFFLE),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_FRAME),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_ARRIVE_AT_BARRIER),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_ARRIVE_AT_WARP_OP),
    CPU_RUNTIME_NAME_OF(CPU_RUNTIME_COROUTINE_RESULT),
    syncThreadsSymbol,
    warpMeetSymbol,
    syncGridSymbol,
    syncClusterSymbol,
    runKernelSymbol,
    dynamicSharedSymbol,
};

}  // namespace detail
}  // namespace cpu_runtime
