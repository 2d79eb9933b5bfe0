; Before the optimiser inlines, every function in which GPU threads may meet is marked to be
; inlined, so that the meetings are in the thread functions the split sees; one without meetings
; keeps what it had.

; CHECK: define internal void @stage(ptr %d) #[[INLINE:[0-9]+]]
define internal void @stage(ptr %d) noinline {
  store i32 1, ptr %d
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 5)
  ret void
}

; CHECK: define internal void @plain(ptr %d) #[[NOINLINE:[0-9]+]]
define internal void @plain(ptr %d) noinline {
  store i32 2, ptr %d
  ret void
}

; The thread function, which calls one that meets, meets too.
; CHECK: define internal void @thread(ptr %task) #[[INLINE]]
define internal void @thread(ptr %task) {
  call void @stage(ptr %task)
  call void @plain(ptr %task)
  ret void
}

define void @launch() {
  %l = call ptr @cpu_runtime_loops_request(ptr @thread, ptr @kernelName)
  %c = call ptr @cpu_runtime_coroutine_request(ptr @thread, ptr @kernelName)
  ret void
}

; CHECK-DAG: attributes #[[INLINE]] = { alwaysinline }
; CHECK-DAG: attributes #[[NOINLINE]] = { noinline }
