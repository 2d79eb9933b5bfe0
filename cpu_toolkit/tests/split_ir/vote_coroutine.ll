; A vote of a warp gives a coroutine: each meeting becomes the thread's arrival, reported to the
; runtime, and a suspension; after it is resumed, the thread reads the meeting's result. Its frame
; is the runtime's.

@data = external global [64 x i32]

; CHECK-LABEL: define void @launchVote(
; CHECK: store ptr null, ptr %loops
; CHECK: store ptr @vote.coroutine, ptr %coroutine
define void @launchVote(ptr %loops, ptr %coroutine) {
  %l = call ptr @cpu_runtime_loops_request(ptr @vote, ptr @kernelName)
  store ptr %l, ptr %loops
  %c = call ptr @cpu_runtime_coroutine_request(ptr @vote, ptr @kernelName)
  store ptr %c, ptr %coroutine
  ret void
}

define internal void @vote(ptr %task) {
  %x = load i32, ptr @threadIdx
  %odd = and i32 %x, 1
  %wide = zext i32 %odd to i64
  %ballot = call i64 @_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci(i8 zeroext 5, i32 -1, i64 %wide, i32 0, i32 32, ptr @file, i32 11)
  %mask = trunc i64 %ballot to i32
  %slot = getelementptr i32, ptr @data, i32 %x
  store i32 %mask, ptr %slot
  ret void
}

; CHECK: define internal ptr @vote.coroutine(ptr %0) #[[ATTRIBUTES:[0-9]+]]
; CHECK: %[[ID:[0-9]+]] = call token @llvm.coro.id(i32 0, ptr %coroutine.promise, ptr null, ptr null)
; CHECK-NEXT: %[[SIZE:[0-9]+]] = call i64 @llvm.coro.size.i64()
; CHECK-NEXT: %[[FRAME:[0-9]+]] = call ptr @cpu_runtime_coroutine_frame(i64 %[[SIZE]])
; CHECK-NEXT: %[[HANDLE:[0-9]+]] = call ptr @llvm.coro.begin(token %[[ID]], ptr %[[FRAME]])
; Meeting 1, with the warp meeting's own arguments after its number.
; CHECK: call void @cpu_runtime_coroutine_arrive_at_warp_op(i32 1, i8 zeroext 5, i32 -1, i64 %wide, i32 0, i32 32, ptr @file, i32 11)
; CHECK-NEXT: %[[STATE:[0-9]+]] = call i8 @llvm.coro.suspend(token none, i1 false)
; CHECK-NEXT: switch i8 %[[STATE]], label %coroutine.leave [
; CHECK: coroutine.resumed:
; CHECK-NEXT: %[[RESULT:[0-9]+]] = call i64 @cpu_runtime_coroutine_result()
; CHECK-NEXT: %mask = trunc i64 %[[RESULT]] to i32
; CHECK: coroutine.leave:
; CHECK: ret ptr %[[HANDLE]]
; CHECK-NOT: @_ZN11cpu_runtime6detail8warpMeetENS0_6WarpOpEjmiiPKci(
; CHECK: attributes #[[ATTRIBUTES]] = { presplitcoroutine "cpu-runtime-split" }
