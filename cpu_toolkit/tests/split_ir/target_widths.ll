; Each processor target's copy of a launch's loops runs its threads at that target's width: 4
; floats to a vector of the baseline's SSE, 8 on x86-64-v3 (AVX2), 16 on x86-64-v4 (AVX-512); each
; copy keeps a scalar form of its own for CPU_RUNTIME_SCALAR=1. The remarks are the baseline's.

@in = external global [256 x float]
@out = external global [256 x float]

; CHECK: remark: <unknown>:0:0: GPU threads of kernel kernel run without fibers, in loops over them
; CHECK-NEXT: remark: <unknown>:0:0: GPU threads of kernel kernel run 4 per vector instruction in 2 of 3 loops over them
; CHECK-NEXT: remark: <unknown>:0:0: GPU threads of kernel kernel run one at a time in 1 of 3 loops over them
; CHECK-NOT: remark:

define void @launch(ptr %loops) {
  %l = call ptr @cpu_runtime_loops_request(ptr @scale, ptr @kernelName)
  store ptr %l, ptr %loops
  ret void
}

define internal void @scale(ptr %task) {
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 7)
  %x = load i32, ptr @threadIdx
  %from = getelementptr float, ptr @in, i32 %x
  %v = load float, ptr %from
  %twice = fmul float %v, 2.0
  %to = getelementptr float, ptr @out, i32 %x
  store float %twice, ptr %to
  ret void
}

; The launch takes the copy of the target the runtime chose.
; CHECK-LABEL: define void @launch(
; CHECK: %target = call i32 @cpu_runtime_chosen_target()
; CHECK: select i1 %{{[0-9]+}}, ptr @scale.loops.x86-64-v3, ptr @scale.loops
; CHECK: select i1 %{{[0-9]+}}, ptr @scale.loops.x86-64-v4, ptr %{{[0-9]+}}

; CHECK-LABEL: define internal void @scale.loops(ptr %0)
; CHECK: call void @scale.loops.scalar(ptr %0)
; CHECK: fmul <4 x float>
; CHECK: {{^}$}}

; CHECK-LABEL: define internal void @scale.loops.x86-64-v3(ptr %0)
; CHECK: call void @scale.loops.x86-64-v3.scalar(ptr %0)
; CHECK: fmul <8 x float>
; CHECK: {{^}$}}

; CHECK-LABEL: define internal void @scale.loops.x86-64-v4(ptr %0)
; CHECK: call void @scale.loops.x86-64-v4.scalar(ptr %0)
; CHECK: fmul <16 x float>
; CHECK: {{^}$}}
