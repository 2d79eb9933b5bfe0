; What the runtime's headers declare in every file with a launch, as the pass plugin expects it
; (plugin_contract.h); each case of this folder is run after it. The functions the headers define
; are only declared here, so that their calls stay in the output for the checks.
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

%struct.uint3 = type { i32, i32, i32 }

@threadIdx = external thread_local global %struct.uint3
@blockDim = external thread_local global %struct.uint3
@_ZN11cpu_runtime6detail19workerDynamicSharedE = external thread_local global ptr

declare ptr @cpu_runtime_coroutine_request(ptr, ptr)
declare ptr @cpu_runtime_loops_request(ptr, ptr)
declare ptr @cpu_runtime_target_request(ptr)
declare ptr @cpu_runtime_split_memory(i64)
declare ptr @cpu_runtime_coroutine_frame(i64)
declare void @cpu_runtime_coroutine_arrive_at_barrier(i32, ptr, i32)
declare void @cpu_runtime_coroutine_arrive_at_warp_op(i32, i8 zeroext, i32, i64, i32, i32, ptr, i32)
declare i64 @cpu_runtime_coroutine_result()
declare i32 @cpu_runtime_loops_threads()
declare void @cpu_runtime_loops_region(ptr, i32, i32)
declare i32 @cpu_runtime_loops_row(i32, i32)
declare i32 @cpu_runtime_loops_scalar()
declare i64 @cpu_runtime_loops_next_region(ptr, ptr)
declare i64 @cpu_runtime_loops_shuffle(ptr, i32, i32, i32, i32, i32)
declare void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr, i32) convergent nounwind
declare i64 @_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci(i8 zeroext, i32, i64, i32, i32, ptr, i32) convergent nounwind
declare void @_ZN11cpu_runtime6detail8syncGridEPKci(ptr, i32) convergent
declare void @_ZN11cpu_runtime6detail11syncClusterEPKci(ptr, i32) convergent
declare void @_ZN11cpu_runtime6detail9runKernelERKNS0_12KernelLaunchE(ptr)

@file = private constant [8 x i8] c"test.cu\00"
@kernelName = private constant [7 x i8] c"kernel\00"
