; A barrier of the block gives loops over the block's threads, one from the start and one after
; the barrier, and the runtime's table of the meetings. A value made before the barrier that is not
; made of the task and the built-in variables is kept in an array, one element per thread; one
; that is, is computed again. Each loop runs a row of the block's threads, x fastest, with
; threadIdx.x its induction. The structure shows in the scalar form, which the vectoriser leaves.

@data = external global [64 x i32]

; The table: meeting 0 is the start; meeting 1 a barrier (-1) at test.cu:7.
; CHECK: @barrier.loops.meetings = private constant [2 x { i32, i32, ptr }] [{ i32, i32, ptr } zeroinitializer, { i32, i32, ptr } { i32 -1, i32 7, ptr @file }]

; CHECK-LABEL: define void @launchBarrier(
; CHECK: store ptr @barrier.loops, ptr %loops
; CHECK: store ptr null, ptr %coroutine
define void @launchBarrier(ptr %loops, ptr %coroutine) {
  %l = call ptr @cpu_runtime_loops_request(ptr @barrier, ptr @kernelName)
  store ptr %l, ptr %loops
  %c = call ptr @cpu_runtime_coroutine_request(ptr @barrier, ptr @kernelName)
  store ptr %c, ptr %coroutine
  ret void
}


define internal void @barrier(ptr %task) {
  %x = load i32, ptr @threadIdx
  %kept = load i32, ptr @data
  %twice = shl i32 %x, 1
  call void @_ZN11cpu_runtime6detail11syncThreadsEPKci(ptr @file, i32 7)
  %sum = add i32 %kept, %twice
  %slot = getelementptr i32, ptr @data, i32 %x
  store i32 %sum, ptr %slot
  ret void
}

; CHECK-LABEL: define internal void @barrier.loops.scalar(ptr %0)
; CHECK-NEXT: loops.entry:
; Where the next loop is chosen, the region it opens and its threads, kept for the dispatch.
; CHECK-NEXT: %opens.slot = alloca i32
; CHECK-NEXT: %from.slot = alloca i32
; CHECK-NEXT: %to.slot = alloca i32
; CHECK-NEXT: %everyone.slot = alloca i1
; CHECK-NEXT: %{{[0-9]+}} = call i32 @cpu_runtime_loops_threads()
; Per thread, where it waits (4 bytes, room for 8) and the kept value.
; CHECK: %[[MEMORY:[0-9]+]] = call ptr @cpu_runtime_split_memory(i64 12)
; CHECK: %[[WAITING:[0-9]+]] = getelementptr i8, ptr %[[MEMORY]]
; CHECK: %[[THREAD_INDEX:[0-9]+]] = call ptr @llvm.threadlocal.address.p0(ptr @threadIdx)
; CHECK: call void @cpu_runtime_loops_region(ptr %[[WAITING]], i32 0, i32 0)
; CHECK: %[[KEPT:[0-9]+]] = getelementptr i8, ptr %[[MEMORY]], i64
; The first loop, over each row: the row's end, and its threads' x from the first's.
; CHECK: loops.row:
; CHECK: %row.end = call i32 @cpu_runtime_loops_row(i32 %row.first, i32
; CHECK-NEXT: %row.first.x = load i32, ptr %[[THREAD_INDEX]]
; CHECK: loops.thread:
; CHECK-NEXT: %thread = phi i32 [ %row.first, %loops.row ], [ %next, %loops.step ]
; CHECK: %[[FROM_FIRST:[0-9]+]] = sub nuw nsw i32 %thread, %row.first
; CHECK-NEXT: %[[X:x[0-9]*]] = add nuw nsw i32 %row.first.x, %[[FROM_FIRST]]
; CHECK-NEXT: store i32 %[[X]], ptr %[[THREAD_INDEX]]
; CHECK: loops.step:
; CHECK: %next = add nuw nsw i32 %thread, 1
; CHECK-NEXT: %[[MORE:[0-9]+]] = icmp ult i32 %next, %row.end
; CHECK-NEXT: br i1 %[[MORE]], label %loops.thread, label %loops.next.row
; Where the threads do not all wait at one meeting, the runtime chooses the next.
; CHECK: loops.ask:
; CHECK-NEXT: call i64 @cpu_runtime_loops_next_region(ptr %[[WAITING]], ptr @barrier.loops.meetings)
; The first loop: each thread keeps its value and notes that it waits at meeting 1.
; CHECK: %kept.r0 = load i32, ptr @data
; CHECK-NEXT: %[[MINE:[0-9]+]] = getelementptr i32, ptr %[[KEPT]], i32 %thread
; CHECK-NEXT: store i32 %kept.r0, ptr %[[MINE]]
; CHECK: loops.arrival.r0:
; CHECK-NEXT: %[[AT:[0-9]+]] = getelementptr i32, ptr %[[WAITING]], i32 %thread
; CHECK-NEXT: store i32 1, ptr %[[AT]]
; The loop after the barrier, over the threads that wait at it: the kept value loaded, threadIdx.x
; the loop's.
; CHECK: loops.open:
; CHECK-NEXT: call void @cpu_runtime_loops_region(ptr %[[WAITING]], i32 1, i32 %from)
; Where every thread waits at the barrier, as after a loop where all agreed, a copy of the loop
; runs that asks none where it waits.
; CHECK: br i1 %everyone, label %[[EVERYONE:loops.thread[0-9]+.everyone]], label %loops.thread{{[0-9]+$}}
; CHECK: %[[THREAD:thread[0-9]+]] = phi i32 [ %row.first{{[0-9]+}}, %loops.row{{[0-9]+}} ]
; CHECK: %[[X1:x[0-9]+]] = add nuw nsw i32
; CHECK: loops.prologue{{[0-9]+}}:
; CHECK-NEXT: %[[ITS:[0-9]+]] = getelementptr i32, ptr %[[KEPT]], i32 %[[THREAD]]
; CHECK-NEXT: %[[LOADED:[0-9]+]] = load i32, ptr %[[ITS]]
; CHECK-NEXT: %twice.again = shl i32 %[[X1]], 1
; CHECK: %sum.r1 = add i32 %[[LOADED]], %twice.again
; A returned thread waits at 0.
; CHECK: loops.returned.r1:
; CHECK-NEXT: %[[DONE:[0-9]+]] = getelementptr i32, ptr %[[WAITING]], i32 %[[THREAD]]
; CHECK-NEXT: store i32 0, ptr %[[DONE]]
; CHECK: [[EVERYONE]]:
; CHECK: br label %loops.prologue{{[0-9]+}}.everyone
; CHECK-NOT: call void @_ZN11cpu_runtime6detail11syncThreadsEPKci
; CHECK: {{^}$}}
