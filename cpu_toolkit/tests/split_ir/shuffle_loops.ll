; A shuffle of the whole warp gives loops over the block's threads: each lane leaves its value in
; an array, and after the shuffle each takes its source lane's.

@data = external global [64 x i32]

; The table: meeting 1 is a shuffle down (WarpOp 3) at test.cu:9.
; CHECK: @shuffle.loops.meetings = private constant [2 x { i32, i32, ptr }] [{ i32, i32, ptr } zeroinitializer, { i32, i32, ptr } { i32 3, i32 9, ptr @file }]

; CHECK-LABEL: define void @launchShuffle(
; CHECK: store ptr @shuffle.loops, ptr %loops
define void @launchShuffle(ptr %loops) {
  %l = call ptr @cpu_runtime_loops_request(ptr @shuffle, ptr @kernelName)
  store ptr %l, ptr %loops
  %c = call ptr @cpu_runtime_coroutine_request(ptr @shuffle, ptr @kernelName)
  ret void
}

define internal void @shuffle(ptr %task) {
  %x = load i32, ptr @threadIdx
  %v = load i32, ptr @data
  %wide = zext i32 %v to i64
  %r = call i64 @_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci(i8 zeroext 3, i32 -1, i64 %wide, i32 1, i32 32, ptr @file, i32 9)
  %narrow = trunc i64 %r to i32
  %slot = getelementptr i32, ptr @data, i32 %x
  store i32 %narrow, ptr %slot
  ret void
}

; The scalar form, which the vectoriser leaves.
; CHECK-LABEL: define internal void @shuffle.loops.scalar(ptr %0)
; CHECK: %[[MEMORY:[0-9]+]] = call ptr @cpu_runtime_split_memory(i64 16)
; CHECK: getelementptr i8, ptr %[[MEMORY]], i64
; CHECK: %[[VALUES:[0-9]+]] = getelementptr i8, ptr %[[MEMORY]], i64
; CHECK: loops.arrival.r0:
; CHECK-NEXT: %[[MINE:[0-9]+]] = getelementptr i64, ptr %[[VALUES]], i32 %thread
; CHECK-NEXT: store i64 %wide.r0, ptr %[[MINE]]
; CHECK: loops.start.r1:
; CHECK-NEXT: %[[RESULT:[0-9]+]] = call i64 @cpu_runtime_loops_shuffle(ptr %[[VALUES]], i32 %thread{{[0-9]+}}, i32 %{{[0-9]+}}, i32 3, i32 1, i32 32)
; CHECK-NEXT: %narrow.r1 = trunc i64 %[[RESULT]] to i32
; CHECK-NOT: call i64 @_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci
; CHECK: {{^}$}}
