; Between barriers the threads of a block depend on each other in nothing a correct kernel may rely
; on, so the loop over a row of them runs several per vector instruction, threadIdx.x fastest:
; here 8 floats to a 256-bit vector, on a processor with AVX2. The scalar form stays beside it, for
; the runtime to run where CPU_RUNTIME_SCALAR=1 asks for it. An atomic keeps its loop scalar,
; with the reason.

@in = external global [256 x float]
@out = external global [256 x float]
@counter = external global i32

; CHECK: remark: <unknown>:0:0: GPU threads of kernel kernel run 8 per vector instruction in 1 of 3 loops over them
; CHECK-NEXT: remark: <unknown>:0:0: GPU threads of kernel kernel run one at a time in 2 of 3 loops over them: an atomic operation or fence
; CHECK: remark: <unknown>:0:0: GPU threads of kernel kernel run 8 per vector instruction in 3 of 3 loops over them

define void @launch(ptr %loops, ptr %atomic) {
  %l = call ptr @cpu_runtime_loops_request(ptr @scale, ptr @kernelName)
  store ptr %l, ptr %loops
  %a = call ptr @cpu_runtime_loops_request(ptr @count, ptr @kernelName)
  store ptr %a, ptr %atomic
  ret void
}

define internal void @scale(ptr %task) #0 {
  %x = load i32, ptr @threadIdx
  %from = getelementptr float, ptr @in, i32 %x
  %v = load float, ptr %from
  %twice = fmul float %v, 2.0
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 7)
  %to = getelementptr float, ptr @out, i32 %x
  store float %twice, ptr %to
  ret void
}

define internal void @count(ptr %task) #0 {
  %x = load i32, ptr @threadIdx
  %from = getelementptr float, ptr @in, i32 %x
  %v = load float, ptr %from
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 9)
  %old = atomicrmw add ptr @counter, i32 1 monotonic
  %to = getelementptr float, ptr @out, i32 %x
  store float %v, ptr %to
  ret void
}

attributes #0 = { "target-cpu"="haswell" "target-features"="+avx,+avx2,+fma" }

; The atomic's loop stays one thread at a time; the loop before the barrier does not.
; CHECK-LABEL: define internal void @count.loops(ptr %0)
; CHECK: vector.body:
; CHECK: atomicrmw add ptr @counter, i32 1 monotonic
; CHECK-NOT: vector.body
; CHECK: {{^}$}}

; The vector form: first the choice of the scalar form, then vectors of 8 threads.
; CHECK-LABEL: define internal void @scale.loops(ptr %0)
; CHECK: %[[ASKED:[0-9]+]] = call i32 @cpu_runtime_loops_scalar()
; CHECK-NEXT: %[[SCALAR:[0-9]+]] = icmp ne i32 %[[ASKED]], 0
; CHECK-NEXT: br i1 %[[SCALAR]], label %loops.scalar, label %loops.entry
; CHECK: loops.scalar:
; CHECK-NEXT: call void @scale.loops.scalar(ptr %0)
; CHECK-NEXT: ret void
; CHECK: vector.body:
; CHECK: load <8 x float>
; CHECK: fmul <8 x float>
; After the barrier, the threads that wait at it: a mask of them.
; CHECK: vector.body{{[0-9]+}}:
; CHECK: %[[WAITS:[0-9]+]] = icmp eq <8 x i32> %wide.load{{[0-9]*}}, <i32 1, i32 1, i32 1, i32 1, i32 1, i32 1, i32 1, i32 1>
; CHECK: call void @llvm.masked.store.v8f32.p0(<8 x float> %{{.*}}, ptr %{{.*}}, i32 4, <8 x i1> %[[WAITS]])
; CHECK: {{^}$}}

; CHECK-LABEL: define internal void @scale.loops.scalar(ptr %0)
; CHECK-NOT: <8 x float>
; CHECK: {{^}$}}
