; A cluster's barrier waits for the other blocks of the cluster, which run at once on other
; workers, which no split form follows: both requests get null, so that the blocks run on fibers,
; and the remark says why.

; CHECK: remark: <unknown>:0:0: GPU threads of kernel kernel run on fibers: a meeting inside cpu_runtime::detail::syncCluster(char const*, int), which is not inlined
; CHECK-LABEL: define void @launchClusterSync(
; CHECK-NEXT: store ptr null, ptr %loops
; CHECK-NEXT: store ptr null, ptr %coroutine
define void @launchClusterSync(ptr %loops, ptr %coroutine) {
  %l = call ptr @cpu_runtime_loops_request(ptr @clusterSync, ptr @kernelName)
  store ptr %l, ptr %loops
  %c = call ptr @cpu_runtime_coroutine_request(ptr @clusterSync, ptr @kernelName)
  store ptr %c, ptr %coroutine
  ret void
}

define internal void @clusterSync(ptr %task) {
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 3)
  call void @_ZN11cpu_runtime6detail11syncClusterEPKci(ptr @file, i32 4)
  ret void
}
; CHECK-NOT: @clusterSync.
