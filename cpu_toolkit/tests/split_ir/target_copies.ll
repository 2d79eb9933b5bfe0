; A launch's function that runs threads one after another, and a split form where a launch takes
; its address, get a copy for each target after the baseline, with its processor and features
; (x86-64-v4's with vectors of 512 bits); the launch takes the copy of the target the runtime
; chose, also where the address reaches it through a phi. A call of the function stays as it is.

; CHECK-LABEL: define void @describe(
; CHECK-NEXT: %target = call i32 @cpu_runtime_chosen_target()
; CHECK-NEXT: %[[V3:[0-9]+]] = icmp eq i32 %target, 1
; CHECK-NEXT: %[[OR_V3:[0-9]+]] = select i1 %[[V3]], ptr @runThreads.x86-64-v3, ptr @runThreads
; CHECK-NEXT: %[[V4:[0-9]+]] = icmp eq i32 %target, 2
; CHECK-NEXT: %[[CHOSEN:[0-9]+]] = select i1 %[[V4]], ptr @runThreads.x86-64-v4, ptr %[[OR_V3]]
; CHECK-NEXT: store ptr %[[CHOSEN]], ptr %launch
define void @describe(ptr %launch) {
  %f = call ptr @cpu_runtime_target_request(ptr @runThreads)
  store ptr %f, ptr %launch
  ret void
}

define internal void @runThreads(ptr %task, i32 %first, i32 %last) #0 {
  ret void
}

; CHECK-LABEL: define void @launchLoops(
; CHECK: split:
; CHECK-NEXT: %target = call i32 @cpu_runtime_chosen_target()
; CHECK: select i1 %{{[0-9]+}}, ptr @barrier.loops.x86-64-v3, ptr @barrier.loops
; CHECK: %[[LOOPS:[0-9]+]] = select i1 %{{[0-9]+}}, ptr @barrier.loops.x86-64-v4, ptr
; CHECK-NEXT: br label %launch
; CHECK: %loops.form = phi ptr [ %[[LOOPS]], %split ], [ null, %entry ]
; CHECK: call void @barrier.loops(ptr null)
define void @launchLoops(ptr %loops, i1 %splits) {
entry:
  br i1 %splits, label %split, label %launch
split:
  br label %launch
launch:
  %loops.form = phi ptr [ @barrier.loops, %split ], [ null, %entry ]
  store ptr %loops.form, ptr %loops
  call void @barrier.loops(ptr null)
  ret void
}

define internal void @barrier.loops(ptr %task) #1 {
  ret void
}

; CHECK: define internal void @runThreads.x86-64-v3(ptr %task, i32 %first, i32 %last) #[[RUN_V3:[0-9]+]]
; CHECK: define internal void @runThreads.x86-64-v4(ptr %task, i32 %first, i32 %last) #[[RUN_V4:[0-9]+]]
; CHECK: define internal void @barrier.loops.x86-64-v3(ptr %task) #[[LOOPS_V3:[0-9]+]]
; CHECK: define internal void @barrier.loops.x86-64-v4(ptr %task) #[[LOOPS_V4:[0-9]+]]
; CHECK: attributes #[[RUN_V3]] = { "cpu-runtime-target" "target-cpu"="x86-64-v3" "target-features"="+cx8,+sse2,{{.*}}+avx2,+fma,
; CHECK: attributes #[[RUN_V4]] = { "cpu-runtime-target" "prefer-vector-width"="512" "target-cpu"="x86-64-v4" "target-features"="+cx8,+sse2,{{.*}}+avx512bw,
; CHECK: attributes #[[LOOPS_V3]] = { "cpu-runtime-split" "cpu-runtime-target" "target-cpu"="x86-64-v3" "target-features"="{{.*}}+fma,
; CHECK: attributes #[[LOOPS_V4]] = { "cpu-runtime-split" "cpu-runtime-target" "prefer-vector-width"="512" "target-cpu"="x86-64-v4" "target-features"="{{.*}}+avx512bw,

attributes #0 = { "target-cpu"="x86-64" "target-features"="+cx8,+sse2" }
attributes #1 = { "cpu-runtime-split" }
