// The host side of the CUDA runtime API that the stand-in provides, for C++ and C alike, as the real
// one is: C linkage, default arguments in C++ only.
#pragma once

// The guard name of the real header, which helper headers test, and the runtime's version as the
// real one gives it: 1000 * major + 10 * minor, CUDA 13.0.
#define __CUDA_RUNTIME_API_H__
// A plain integer, so that `#if CUDART_VERSION >= 12000` works. By the formula above, 1000 * 13 +
// 10 * 0 = 13000, while a 12.4 runtime would give 12040. cudaGetDriverEntryPoint looks calls up by
// this number, so changing it changes which entry points that call asks for.
#define CUDART_VERSION 13000
// The version of the API that the compiler's headers declare, which is the compiler's; the old
// single number is gone, and a program that still tests it reads why.
#define __CUDA_API_VER_MAJOR__ __CUDACC_VER_MAJOR__
// Both names expand where they are used, not here, so the compiler's macros need not exist yet
// when this header is read. Where they are not defined at all, an `#if` reads them as 0.
#define __CUDA_API_VER_MINOR__ __CUDACC_VER_MINOR__
// A string instead of a number: `#ifdef` still succeeds, but a comparison such as `#if
// __CUDACC_VER__ >= 90000` is ill-formed, because a string literal cannot stand in a preprocessor
// expression. The build then stops at the line that needs changing.
#define __CUDACC_VER__ "__CUDACC_VER__ is no longer supported.  Use __CUDACC_VER_MAJOR__, __CUDACC_VER_MINOR__, and __CUDACC_VER_BUILD__ instead."
// The calling conventions of the API's functions, which only Windows spells out, and the qualifier
// of its calls from device code.
#define CUDARTAPI
#define CUDARTAPI_CDECL
// `__device__` is looked up at the point of use, so it may be defined after this line, for
// instance by a header included below.
#define CUDART_DEVICE __device__

#include "driver_types.h"
#include "surface_types.h"
#include "texture_types.h"
#include "vector_types.h"

#include <stddef.h>

#ifdef __cplusplus
// Turns `cudaStream_t stream CPU_RUNTIME_DEFAULT(0)` into `cudaStream_t stream = 0`. The macro
// takes one argument, so a default with a comma outside parentheses would not fit. As C++
// requires, each parameter after a defaulted one needs a default too.
#define CPU_RUNTIME_DEFAULT(value) = value
extern "C" {
#else
// In C the default vanishes and the parameter stays, so C callers write out each argument. The
// parameter list and the unmangled name are the same in both languages, which lets one compiled
// library serve both.
#define CPU_RUNTIME_DEFAULT(value)
#endif

// Errors
cudaError_t cudaGetLastError(void);
// Leaves the recorded error in place, where cudaGetLastError hands it over and resets the record
// to cudaSuccess. Use this one to look at an error that later code must still see.
cudaError_t cudaPeekAtLastError(void);
// Returns the text itself, not a status. The string belongs to the runtime: don't free it.
const char* cudaGetErrorString(cudaError_t error);
// Gives the enumerator's spelling, such as cudaErrorInvalidValue, where cudaGetErrorString gives a
// sentence for people.
const char* cudaGetErrorName(cudaError_t error);

// The device: there is one, device 0.
cudaError_t cudaGetDeviceCount(int* count);
// Ordinals count from 0, so with a count of 1 the sole ordinal that names a device is 0.
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
// `len` is the number of entries in `device_arr`, not its size in bytes.
cudaError_t cudaSetValidDevices(int* device_arr, int len);
// `prop` describes what the caller would like and `device` receives the ordinal of the best match.
// With one device there is no other ordinal than 0 to answer with.
cudaError_t cudaChooseDevice(int* device, const struct cudaDeviceProp* prop);
// `len` is the room in `pciBusId`, including the terminating null. An id in the usual form, such
// as 0000:01:00.0, has 12 characters and so needs 13 bytes.
cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int len, int device);
// The inverse of cudaDeviceGetPCIBusId: a string that call wrote can be passed here to get the
// ordinal back.
cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId);
cudaError_t cudaSetDeviceFlags(unsigned int flags);
cudaError_t cudaGetDeviceFlags(unsigned int* flags);
// Two separate flag words: `deviceFlags` holds the bits cudaSetDeviceFlags takes, and `flags` says
// whether those bits are to be used at all (cudaInitDeviceFlagsAreValid). Swapping them still
// compiles, since both are unsigned int.
cudaError_t cudaInitDevice(int device, unsigned int deviceFlags, unsigned int flags);
cudaError_t cudaGetDeviceProperties(struct cudaDeviceProp* prop, int device);
// Each attribute comes back as an int, whatever it describes. The attribute goes before the
// device, and C accepts the two swapped because an enum converts to int.
cudaError_t cudaDeviceGetAttribute(int* value, enum cudaDeviceAttr attr, int device);
// The same for every format an array holds.
cudaError_t cudaDeviceGetTexture1DLinearMaxWidth(size_t* maxWidthInElements, const struct cudaChannelFormatDesc* fmtDesc,
                                                 int device);
// Encoded like CUDART_VERSION: 12040 means 12.4, so major is v / 1000 and minor is v % 1000 / 10.
cudaError_t cudaDriverGetVersion(int* driverVersion);
// The version of the library that is running, while CUDART_VERSION is the one the caller was
// compiled against. Comparing the two shows a mismatch.
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion);
// Drops the state of the whole process on the device, not just the calling thread's. Pointers,
// streams and events obtained earlier must not be used after it.
cudaError_t cudaDeviceReset(void);
// Blocks the host until the work queued so far is done, on whichever stream it was queued.
// cudaStreamSynchronize is the narrower wait, for one stream.
cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaDeviceSetLimit(enum cudaLimit limit, size_t value);
// The output comes first here, while cudaDeviceSetLimit takes the limit first. Read the value back
// after setting it, since the runtime may adjust a request instead of taking it exactly.
cudaError_t cudaDeviceGetLimit(size_t* value, enum cudaLimit limit);
cudaError_t cudaCtxResetPersistingL2Cache(void);
cudaError_t cudaDeviceSetCacheConfig(enum cudaFuncCache cacheConfig);
// Cache configurations are a preference, so what is read here need not be what a given kernel runs
// with.
cudaError_t cudaDeviceGetCacheConfig(enum cudaFuncCache* cacheConfig);
cudaError_t cudaDeviceSetSharedMemConfig(enum cudaSharedMemConfig config);
cudaError_t cudaDeviceGetSharedMemConfig(enum cudaSharedMemConfig* pConfig);
// A lower number is a higher priority, so `*greatestPriority` is numerically no larger than
// `*leastPriority`. Code that clamps a value between the two has to treat the greatest priority as
// the lower bound.
cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority);

// Peers: device 0 has none.
cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice);
// `flags` is reserved and has to be 0. Access is granted in one direction, from the current device
// to `peerDevice`.
cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags);
cudaError_t cudaDeviceDisablePeerAccess(int peerDevice);
// The pair is ordered: the answer is about access from `srcDevice` to `dstDevice`.
cudaError_t cudaDeviceGetP2PAttribute(int* value, enum cudaDeviceP2PAttr attr, int srcDevice, int dstDevice);
// `operations` and `capabilities` are parallel arrays of `count` entries: `capabilities[i]` is a
// bit mask answering for `operations[i]`. The caller provides both arrays.
cudaError_t cudaDeviceGetP2PAtomicCapabilities(unsigned int* capabilities, const enum cudaAtomicOperation* operations,
                                               unsigned int count, int srcDevice, int dstDevice);
// The same parallel arrays as in cudaDeviceGetP2PAtomicCapabilities, asked about atomics between
// one device and the host, hence a single ordinal.
cudaError_t cudaDeviceGetHostAtomicCapabilities(unsigned int* capabilities, const enum cudaAtomicOperation* operations,
                                                unsigned int count, int device);

// Device, managed and host memory
cudaError_t cudaMalloc(void** devPtr, size_t size);
// Takes the start address that cudaMalloc, cudaMallocManaged, cudaMallocPitch or cudaMalloc3D gave
// out, not a pointer into the middle. Null is accepted and does nothing. Memory from
// cudaMallocHost or cudaHostAlloc goes to cudaFreeHost instead.
cudaError_t cudaFree(void* devPtr);
// One address valid for host and device alike. With the default flag any stream may touch the
// memory; cudaStreamAttachMemAsync can change that for a range later.
cudaError_t cudaMallocManaged(void** devPtr, size_t size, unsigned int flags CPU_RUNTIME_DEFAULT(cudaMemAttachGlobal));
// `width` is in bytes, and `*pitch` receives the distance in bytes between row starts, which is at
// least `width`. For rows of 100 floats, pass 400; if the pitch comes back as 512, row 3 starts at
// byte 3 * 512 = 1536, not 1200.
cudaError_t cudaMallocPitch(void** devPtr, size_t* pitch, size_t width, size_t height);
// For this linear memory `extent.width` is in bytes, with height in rows and depth in slices.
// Slice z starts at z * pitch * ysize, with both factors taken from the cudaPitchedPtr that is
// filled in.
cudaError_t cudaMalloc3D(struct cudaPitchedPtr* pitchedDevPtr, struct cudaExtent extent);
// Both results are in bytes. The free figure is a snapshot, so a later allocation of that size can
// still fail.
cudaError_t cudaMemGetInfo(size_t* free, size_t* total);
cudaError_t cudaMallocHost(void** ptr, size_t size);
// cudaMallocHost is the form without flags. Memory from either is released with cudaFreeHost, not
// with free().
cudaError_t cudaHostAlloc(void** pHost, size_t size, unsigned int flags);
cudaError_t cudaFreeHost(void* ptr);
// `pHost` has to be memory that the runtime allocated or registered; a plain malloc pointer has no
// flags to report.
cudaError_t cudaHostGetFlags(unsigned int* pFlags, void* pHost);
// The memory stays the caller's: registering takes no ownership. Call cudaHostUnregister before
// freeing it, or the runtime keeps a record of a range that is gone.
cudaError_t cudaHostRegister(void* ptr, size_t size, unsigned int flags);
// Takes the same start address that was given to cudaHostRegister, and does not free the memory.
cudaError_t cudaHostUnregister(void* ptr);
// Kernels must use the address written to `pDevice`, which need not equal `pHost`. `flags` is
// reserved and has to be 0.
cudaError_t cudaHostGetDevicePointer(void** pDevice, void* pHost, unsigned int flags);
// Tells what kind of memory an address belongs to. An address the runtime doesn't know is reported
// through the attributes' type, so check that field before relying on the others.
cudaError_t cudaPointerGetAttributes(struct cudaPointerAttributes* attributes, const void* ptr);
// Moves pages ahead of use and leaves their contents as they are. It is ordered with the rest of
// `stream`, so a kernel queued after it there finds the move already done.
cudaError_t cudaMemPrefetchAsync(const void* devPtr, size_t count, struct cudaMemLocation location,
                                 unsigned int flags, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Advice concerns where pages live, not what they hold, so leaving the call out may cost speed but
// not correctness.
cudaError_t cudaMemAdvise(const void* devPtr, size_t count, enum cudaMemoryAdvise advice,
                          struct cudaMemLocation location);
// `dptrs` and `sizes` have `count` entries; `prefetchLocs` and `prefetchLocIdxs` have
// `numPrefetchLocs`. Location k serves the ranges from `prefetchLocIdxs[k]` up to the next index,
// and the last one serves the rest. With count 5 and indices {0, 3}, location 0 serves ranges 0 to
// 2 and location 1 serves 3 and 4. The first index has to be 0.
cudaError_t cudaMemPrefetchBatchAsync(void** dptrs, size_t* sizes, size_t count, struct cudaMemLocation* prefetchLocs,
                                      size_t* prefetchLocIdxs, size_t numPrefetchLocs, unsigned long long flags,
                                      cudaStream_t hStream);
// Gives up the contents of the ranges but not the allocations: the addresses stay valid, and what
// they hold is undefined until written again.
cudaError_t cudaMemDiscardBatchAsync(void** dptrs, size_t* sizes, size_t count, unsigned long long flags,
                                     cudaStream_t hStream);
// For ranges about to be overwritten: discarding first means that the old bytes need not be moved
// along. The locations are spread over the ranges as in cudaMemPrefetchBatchAsync.
cudaError_t cudaMemDiscardAndPrefetchBatchAsync(void** dptrs, size_t* sizes, size_t count,
                                                struct cudaMemLocation* prefetchLocs, size_t* prefetchLocIdxs,
                                                size_t numPrefetchLocs, unsigned long long flags, cudaStream_t hStream);
// What `data` points to depends on `attribute`, and `dataSize` is its size in bytes. For a list of
// device ids, 12 bytes leave room for 3 ints.
cudaError_t cudaMemRangeGetAttribute(void* data, size_t dataSize, enum cudaMemRangeAttribute attribute,
                                     const void* devPtr, size_t count);
// Several attributes of one range in a single call: `data`, `dataSizes` and `attributes` are
// parallel arrays of `numAttributes` entries.
cudaError_t cudaMemRangeGetAttributes(void** data, size_t* dataSizes, enum cudaMemRangeAttribute* attributes,
                                      size_t numAttributes, const void* devPtr, size_t count);
// A `length` of 0 stands for the whole managed allocation. The default flag ties the memory to
// this one stream, after which work on other streams must not touch it.
cudaError_t cudaStreamAttachMemAsync(cudaStream_t stream, void* devPtr, size_t length CPU_RUNTIME_DEFAULT(0),
                                     unsigned int flags CPU_RUNTIME_DEFAULT(cudaMemAttachSingle));

// Stream-ordered allocation from memory pools
cudaError_t cudaMallocAsync(void** devPtr, size_t size, cudaStream_t hStream);
// The free takes its place in the stream's order: work queued there earlier may still use the
// memory, work queued later must not. Other streams need an event or a synchronize to be sure that
// they are finished with it.
cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t hStream);
// Takes the pool from its argument, whereas cudaMallocAsync uses the pool that is current for the
// stream's device.
cudaError_t cudaMallocFromPoolAsync(void** ptr, size_t size, cudaMemPool_t memPool, cudaStream_t stream);
cudaError_t cudaDeviceGetDefaultMemPool(cudaMemPool_t* memPool, int device);
// The current pool, which is the one cudaDeviceSetMemPool set last. cudaDeviceGetDefaultMemPool
// keeps answering with the device's own pool, which is how a caller finds its way back.
cudaError_t cudaDeviceGetMemPool(cudaMemPool_t* memPool, int device);
// Affects later cudaMallocAsync calls. Memory already allocated stays with the pool it came from.
cudaError_t cudaDeviceSetMemPool(int device, cudaMemPool_t memPool);
cudaError_t cudaMemGetDefaultMemPool(cudaMemPool_t* memPool, struct cudaMemLocation* location,
                                     enum cudaMemAllocationType type);
// The forms with a location and an allocation type do what the device forms do for memory that
// need not be on a device.
cudaError_t cudaMemGetMemPool(cudaMemPool_t* memPool, struct cudaMemLocation* location, enum cudaMemAllocationType type);
cudaError_t cudaMemSetMemPool(struct cudaMemLocation* location, enum cudaMemAllocationType type, cudaMemPool_t memPool);
cudaError_t cudaMemPoolCreate(cudaMemPool_t* memPool, const struct cudaMemPoolProps* poolProps);
// Ends the caller's use of the handle. Allocations from the pool that are still in use should be
// freed with cudaFreeAsync or cudaFree as usual.
cudaError_t cudaMemPoolDestroy(cudaMemPool_t memPool);
// `value` is read with the type that `attr` implies: an int for the reuse switches, a 64-bit
// unsigned integer for the release threshold. Passing an int for the latter makes the call read
// past it.
cudaError_t cudaMemPoolSetAttribute(cudaMemPool_t memPool, enum cudaMemPoolAttr attr, void* value);
// Writes with the type that `attr` implies, so the variable behind `value` has to be as wide: a
// 64-bit result written to an int overwrites its neighbour.
cudaError_t cudaMemPoolGetAttribute(cudaMemPool_t memPool, enum cudaMemPoolAttr attr, void* value);
// Gives back unused memory until about `minBytesToKeep` bytes are left reserved. Live allocations
// are not touched, so more than that can remain.
cudaError_t cudaMemPoolTrimTo(cudaMemPool_t memPool, size_t minBytesToKeep);
cudaError_t cudaMemPoolSetAccess(cudaMemPool_t memPool, const struct cudaMemAccessDesc* descList, size_t count);
// Reads the access of one location, while cudaMemPoolSetAccess sets a list of `count` of them.
cudaError_t cudaMemPoolGetAccess(enum cudaMemAccessFlags* flags, cudaMemPool_t memPool,
                                 struct cudaMemLocation* location);

// Interprocess handles: another process cannot reach this one's memory or events.
cudaError_t cudaIpcGetMemHandle(cudaIpcMemHandle_t* handle, void* devPtr);
// The handle is passed by value here, whereas cudaIpcGetMemHandle fills it through a pointer.
cudaError_t cudaIpcOpenMemHandle(void** devPtr, cudaIpcMemHandle_t handle, unsigned int flags);
// The counterpart of cudaIpcOpenMemHandle; cudaFree is for the process that made the allocation.
cudaError_t cudaIpcCloseMemHandle(void* devPtr);
cudaError_t cudaIpcGetEventHandle(cudaIpcEventHandle_t* handle, cudaEvent_t event);
cudaError_t cudaIpcOpenEventHandle(cudaEvent_t* event, cudaIpcEventHandle_t handle);

// Copies and fills
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind);
// May return before the bytes have moved, so both buffers have to stay valid, and the source
// unchanged, until the stream has passed this copy.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind,
                            cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// `width` and both pitches are in bytes, `height` is in rows, and neither pitch may be less than
// `width`. With spitch 64, dpitch 40 and width 40, row 2 goes from byte 128 to byte 80: the
// padding is dropped and the result is packed.
cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                         size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DAsync(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                              size_t height, enum cudaMemcpyKind kind, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Each pointer is followed by its device's ordinal. With a single device both are 0 and the call
// amounts to a copy within it.
cudaError_t cudaMemcpyPeer(void* dst, int dstDevice, const void* src, int srcDevice, size_t count);
cudaError_t cudaMemcpyPeerAsync(void* dst, int dstDevice, const void* src, int srcDevice, size_t count,
                                cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// `dsts`, `srcs` and `sizes` have `count` entries. `attrsIdxs[k]` is the first copy that
// `attrs[k]` applies to, up to the next index: with 4 copies and indices {0, 1}, the first
// attribute covers copy 0 and the second covers 1 to 3. Copies in a batch have no order among
// themselves, so their ranges must not depend on each other.
cudaError_t cudaMemcpyBatchAsync(void* const* dsts, const void* const* srcs, const size_t* sizes, size_t count,
                                 struct cudaMemcpyAttributes* attrs, size_t* attrsIdxs, size_t numAttrs,
                                 cudaStream_t hStream);
// `flags` must be 0.
cudaError_t cudaMemcpy3DBatchAsync(size_t numOps, struct cudaMemcpy3DBatchOp* opList, unsigned long long flags,
                                   cudaStream_t stream);
// Sets bytes, not elements: the low 8 bits of `value` are repeated `count` times. Filling ints
// with 1 gives 0x01010101 = 16843009 in each, so apart from 0 and -1 few values come out as one
// would expect.
cudaError_t cudaMemset(void* devPtr, int value, size_t count);
cudaError_t cudaMemsetAsync(void* devPtr, int value, size_t count, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Fills `width` bytes in each of `height` rows and leaves the padding up to `pitch` alone. For 100
// floats a row, `width` is 400.
cudaError_t cudaMemset2D(void* devPtr, size_t pitch, int value, size_t width, size_t height);
cudaError_t cudaMemset2DAsync(void* devPtr, size_t pitch, int value, size_t width, size_t height,
                              cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// `extent.width` is in bytes, as in cudaMalloc3D. The row and slice strides come from
// `pitchedDevPtr`, so pass on what that call filled in.
cudaError_t cudaMemset3D(struct cudaPitchedPtr pitchedDevPtr, int value, struct cudaExtent extent);
cudaError_t cudaMemset3DAsync(struct cudaPitchedPtr pitchedDevPtr, int value, struct cudaExtent extent,
                              cudaStream_t stream CPU_RUNTIME_DEFAULT(0));

// Streams and events
cudaError_t cudaStreamCreate(cudaStream_t* pStream);
// With flags 0 this is cudaStreamCreate. cudaStreamNonBlocking removes the implicit ordering
// against the default stream, so such a stream needs explicit waits to see that stream's results.
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* pStream, unsigned int flags);
// Lower numbers are more urgent; the usable range comes from cudaDeviceGetStreamPriorityRange.
// Priority is a preference and orders nothing, so dependencies still need events.
cudaError_t cudaStreamCreateWithPriority(cudaStream_t* pStream, unsigned int flags, int priority);
// Don't use the handle afterwards, even if work queued on the stream is still to finish. Call
// cudaStreamSynchronize first when its results are needed.
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
// Doesn't wait. cudaErrorNotReady means that work is still pending and is no failure, so a macro
// that aborts on anything but cudaSuccess must not wrap this call.
cudaError_t cudaStreamQuery(cudaStream_t stream);
// Makes the stream wait, not the host. It waits for the event's most recent record at the time of
// the call, so cudaEventRecord has to come first; with an event that was not recorded there is
// nothing to wait for.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags CPU_RUNTIME_DEFAULT(0));
cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags);
cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority);
cudaError_t cudaStreamSetAttribute(cudaStream_t hStream, cudaStreamAttrID attr, const cudaStreamAttrValue* value);
// `attr` tells which member of the `value_out` union has been filled in; reading another member
// gives no meaningful value.
cudaError_t cudaStreamGetAttribute(cudaStream_t hStream, cudaStreamAttrID attr, cudaStreamAttrValue* value_out);
// The destination comes first, as in memcpy. Both parameters have the same type, so the compiler
// won't notice a swap.
cudaError_t cudaStreamCopyAttributes(cudaStream_t dst, cudaStream_t src);
cudaError_t cudaStreamGetId(cudaStream_t hStream, unsigned long long* streamId);
cudaError_t cudaStreamGetDevice(cudaStream_t hStream, int* device);
// The callback receives the stream, a status and `userData`, while the function for
// cudaLaunchHostFunc receives `userData` alone. `flags` has to be 0. The callback must not make
// CUDA calls, which could wait for the very stream that is waiting for it.
cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                  unsigned int flags);
// `fn` runs in stream order, after the work queued before it, so `userData` has to outlive this
// call. A pointer to a local variable is valid only if the function synchronizes before returning.
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* userData);
cudaError_t cudaEventCreate(cudaEvent_t* event);
// Flags 0 is what cudaEventCreate uses. An event created with cudaEventDisableTiming cannot be
// used with cudaEventElapsedTime.
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventDestroy(cudaEvent_t event);
// Marks the point the stream has reached in its queue. Recording again replaces the earlier mark,
// so later waits and queries refer to the new one.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Both trailing parameters have defaults, so a C++ caller who wants flags has to write the stream
// as well: `cudaEventRecordWithFlags(e, 0, flags)`.
cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream CPU_RUNTIME_DEFAULT(0),
                                     unsigned int flags CPU_RUNTIME_DEFAULT(0));
// Like cudaStreamQuery, answers cudaErrorNotReady while the recorded work is pending, which is not
// a failure.
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
// Gives end minus start in milliseconds. Both events have to be recorded and complete, so
// synchronize on `end` first, and both need timing enabled. A result of 2.5 means 2500
// microseconds.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);

// Stream capture: work queued on a capturing stream becomes nodes of a graph instead of running.
cudaError_t cudaStreamBeginCapture(cudaStream_t stream, enum cudaStreamCaptureMode mode);
// Has to be called on the stream that began the capture. The graph becomes the caller's, to be
// released with cudaGraphDestroy.
cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* pGraph);
cudaError_t cudaStreamIsCapturing(cudaStream_t stream, enum cudaStreamCaptureStatus* pCaptureStatus);
// In C++ the outputs after the status may be left out; a null one is not filled in.
// `dependencies_out` and `edgeData_out` receive pointers to arrays that the runtime owns, of
// `*numDependencies_out` entries each, so they are not to be freed.
cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, enum cudaStreamCaptureStatus* captureStatus_out,
                                     unsigned long long* id_out CPU_RUNTIME_DEFAULT(0),
                                     cudaGraph_t* graph_out CPU_RUNTIME_DEFAULT(0),
                                     const cudaGraphNode_t** dependencies_out CPU_RUNTIME_DEFAULT(0),
                                     const cudaGraphEdgeData** edgeData_out CPU_RUNTIME_DEFAULT(0),
                                     size_t* numDependencies_out CPU_RUNTIME_DEFAULT(0));
// `mode` is both input and output: the thread takes the new mode and the old one is written back
// in its place. Calling it a second time with the same variable therefore restores the thread's
// earlier mode.
cudaError_t cudaThreadExchangeStreamCaptureMode(enum cudaStreamCaptureMode* mode);
// A capture into a graph of the caller's, after the given nodes of it.
cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                          const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                                          enum cudaStreamCaptureMode mode);
// What the stream's next captured work comes after: these nodes as well, or only these
// (cudaStreamSetCaptureDependencies).
cudaError_t cudaStreamUpdateCaptureDependencies(cudaStream_t stream, cudaGraphNode_t* dependencies,
                                                const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                                                unsigned int flags CPU_RUNTIME_DEFAULT(0));

// Graphs: nodes and their dependencies
cudaError_t cudaGraphCreate(cudaGraph_t* pGraph, unsigned int flags);
// Releases the template and its nodes. Instances made from it are separate objects and go with
// cudaGraphExecDestroy.
cudaError_t cudaGraphDestroy(cudaGraph_t graph);
// The clone has nodes of its own, so handles into the original don't work on it;
// cudaGraphNodeFindInClone translates them one at a time.
cudaError_t cudaGraphClone(cudaGraph_t* pGraphClone, cudaGraph_t originalGraph);
cudaError_t cudaGraphNodeFindInClone(cudaGraphNode_t* pNode, cudaGraphNode_t originalNode, cudaGraph_t clonedGraph);
// The pattern shared by the calls that add a node: `pDependencies` holds `numDependencies` nodes
// of the same graph, without repeats, and `*pGraphNode` receives the new one. With 0 dependencies
// the array may be null and the node becomes a root.
cudaError_t cudaGraphAddKernelNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const struct cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphAddMemcpyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const struct cudaMemcpy3DParms* pCopyParams);
// For a plain run of bytes: `dst`, `src`, `count` and `kind` as in cudaMemcpy, in place of a
// filled cudaMemcpy3DParms.
cudaError_t cudaGraphAddMemcpyNode1D(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                     const cudaGraphNode_t* pDependencies, size_t numDependencies, void* dst,
                                     const void* src, size_t count, enum cudaMemcpyKind kind);
cudaError_t cudaGraphAddMemsetNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                   size_t numDependencies, const struct cudaMemsetParams* pMemsetParams);
// The parameters hold a function and its user data. The function runs at each launch, so the data
// has to live as long as the graph or its instances can still be launched; a user object can tie
// the two lifetimes together.
cudaError_t cudaGraphAddHostNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                 size_t numDependencies, const struct cudaHostNodeParams* pNodeParams);
// The node gets its own clone of `childGraph`, so later changes to that graph don't reach it, and
// the caller still has to destroy the original.
cudaError_t cudaGraphAddChildGraphNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                       const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                       cudaGraph_t childGraph);
// Does no work but serves as a barrier: to put 5 nodes after 4 others takes 4 * 5 = 20 edges
// directly, and 4 + 5 = 9 through an empty node.
cudaError_t cudaGraphAddEmptyNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                                  size_t numDependencies);
cudaError_t cudaGraphAddEventRecordNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                        const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                        cudaEvent_t event);
cudaError_t cudaGraphAddEventWaitNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                      const cudaGraphNode_t* pDependencies, size_t numDependencies, cudaEvent_t event);
// The argument pointers in the result belong to the node and hold until its parameters change or
// it is destroyed. Copy the values to keep them longer.
cudaError_t cudaGraphKernelNodeGetParams(cudaGraphNode_t node, struct cudaKernelNodeParams* pNodeParams);
// Changes the template alone. Instances that already exist keep their parameters;
// cudaGraphExecKernelNodeSetParams or cudaGraphExecUpdate changes those.
cudaError_t cudaGraphKernelNodeSetParams(cudaGraphNode_t node, const struct cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphMemcpyNodeGetParams(cudaGraphNode_t node, struct cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphMemcpyNodeSetParams(cudaGraphNode_t node, const struct cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphMemsetNodeGetParams(cudaGraphNode_t node, struct cudaMemsetParams* pNodeParams);
cudaError_t cudaGraphMemsetNodeSetParams(cudaGraphNode_t node, const struct cudaMemsetParams* pNodeParams);
cudaError_t cudaGraphHostNodeGetParams(cudaGraphNode_t node, struct cudaHostNodeParams* pNodeParams);
cudaError_t cudaGraphHostNodeSetParams(cudaGraphNode_t node, const struct cudaHostNodeParams* pNodeParams);
// Hands out the node's embedded graph, not a copy: the node still owns it, so the caller must not
// destroy it, and changes to it show up in the node.
cudaError_t cudaGraphChildGraphNodeGetGraph(cudaGraphNode_t node, cudaGraph_t* pGraph);
cudaError_t cudaGraphEventRecordNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event_out);
cudaError_t cudaGraphEventRecordNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event);
cudaError_t cudaGraphEventWaitNodeGetEvent(cudaGraphNode_t node, cudaEvent_t* event_out);
cudaError_t cudaGraphEventWaitNodeSetEvent(cudaGraphNode_t node, cudaEvent_t event);
cudaError_t cudaGraphNodeGetType(cudaGraphNode_t node, enum cudaGraphNodeType* pType);
// Also removes the edges to and from the node. Nodes that were ordered only through it lose that
// order, so reconnect them with cudaGraphAddDependencies if it matters.
cudaError_t cudaGraphDestroyNode(cudaGraphNode_t node);
// Call it twice: with `nodes` null it writes the count to `*numNodes`; then, with an array,
// `*numNodes` is the capacity on entry and the number delivered on return. A capacity of 8 for a
// graph of 5 nodes comes back as 5.
cudaError_t cudaGraphGetNodes(cudaGraph_t graph, cudaGraphNode_t* nodes, size_t* numNodes);
// Roots are the nodes without dependencies. Counting and filling work as in cudaGraphGetNodes.
cudaError_t cudaGraphGetRootNodes(cudaGraph_t graph, cudaGraphNode_t* pRootNodes, size_t* pNumRootNodes);
// Edge i runs from `from[i]` to `to[i]`, so both arrays need room for `*numEdges` entries. A first
// call with null arrays gives that count.
cudaError_t cudaGraphGetEdges(cudaGraph_t graph, cudaGraphNode_t* from, cudaGraphNode_t* to,
                              cudaGraphEdgeData* edgeData, size_t* numEdges);
// Looks upstream, at the nodes this one waits for; cudaGraphNodeGetDependentNodes looks
// downstream. `pNumDependencies` is capacity in and count out.
cudaError_t cudaGraphNodeGetDependencies(cudaGraphNode_t node, cudaGraphNode_t* pDependencies,
                                         cudaGraphEdgeData* edgeData, size_t* pNumDependencies);
cudaError_t cudaGraphNodeGetDependentNodes(cudaGraphNode_t node, cudaGraphNode_t* pDependentNodes,
                                           cudaGraphEdgeData* edgeData, size_t* pNumDependentNodes);
// Pairs up the arrays: `to[i]` will wait for `from[i]`. To make one node wait for three others,
// repeat it three times in `to`. The edges must not close a cycle, since no node on it could then
// start.
cudaError_t cudaGraphAddDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                     const cudaGraphEdgeData* edgeData, size_t numDependencies);
// The pairs have to name edges that exist, matching in their edge data as well.
cudaError_t cudaGraphRemoveDependencies(cudaGraph_t graph, const cudaGraphNode_t* from, const cudaGraphNode_t* to,
                                        const cudaGraphEdgeData* edgeData, size_t numDependencies);
cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int flags);

// Graphs: nodes of any type, by their parameters' type (cudaGraphNodeParams)
cudaError_t cudaGraphAddNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph, const cudaGraphNode_t* pDependencies,
                             const cudaGraphEdgeData* dependencyData, size_t numDependencies,
                             struct cudaGraphNodeParams* nodeParams);
// The type set in `nodeParams` has to be the node's own: this changes parameters and doesn't turn
// one kind of node into another.
cudaError_t cudaGraphNodeSetParams(cudaGraphNode_t node, struct cudaGraphNodeParams* nodeParams);
// Applies to one instance. `node` is the handle from the graph the instance was made from, since
// instances have no node handles of their own.
cudaError_t cudaGraphExecNodeSetParams(cudaGraphExec_t graphExec, cudaGraphNode_t node,
                                       struct cudaGraphNodeParams* nodeParams);
cudaError_t cudaGraphMemcpyNodeSetParams1D(cudaGraphNode_t node, void* dst, const void* src, size_t count,
                                           enum cudaMemcpyKind kind);

// Graphs: a kernel node's attributes, which are accepted and reported back; a cooperative node
// runs as cudaLaunchCooperativeKernel runs it.
cudaError_t cudaGraphKernelNodeGetAttribute(cudaGraphNode_t hNode, cudaKernelNodeAttrID attr,
                                            cudaKernelNodeAttrValue* value_out);
// `attr` says which member of the `value` union to read, so the caller has to fill in that member.
cudaError_t cudaGraphKernelNodeSetAttribute(cudaGraphNode_t hNode, cudaKernelNodeAttrID attr,
                                            const cudaKernelNodeAttrValue* value);
// The destination node comes first, and both have the same type, so a swap compiles.
cudaError_t cudaGraphKernelNodeCopyAttributes(cudaGraphNode_t hDst, cudaGraphNode_t hSrc);
// Device code, which is C++: changes to a device-updatable kernel node of an instance, which the
// node's next run takes; such a graph has one instance at a time.
#ifdef __cplusplus
cudaError_t cudaGraphKernelNodeSetParam(cudaGraphDeviceNode_t node, size_t offset, const void* value, size_t size);
// Declared for C++ alone, along with its neighbours: they are called from kernels.
cudaError_t cudaGraphKernelNodeSetEnabled(cudaGraphDeviceNode_t node, bool enable);
cudaError_t cudaGraphKernelNodeSetGridDim(cudaGraphDeviceNode_t node, dim3 gridDim);
// Applies `updateCount` changes in one call, each entry naming its node and the kind of change.
cudaError_t cudaGraphKernelNodeUpdatesApply(const struct cudaGraphKernelNodeUpdate* updates, size_t updateCount);
#endif

// Graphs: memory nodes, whose allocations are the device's memory, and what they use
cudaError_t cudaGraphAddMemAllocNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                     const cudaGraphNode_t* pDependencies, size_t numDependencies,
                                     struct cudaMemAllocNodeParams* nodeParams);
// The address in `params_out` is the one the node's allocation has, and it is fixed when the node
// is added, so that later nodes can be given it as an argument before anything has run.
cudaError_t cudaGraphMemAllocNodeGetParams(cudaGraphNode_t node, struct cudaMemAllocNodeParams* params_out);
// `dptr` has to be an address that a memory allocation node returned. The nodes that use it should
// come before this one in the dependencies.
cudaError_t cudaGraphAddMemFreeNode(cudaGraphNode_t* pGraphNode, cudaGraph_t graph,
                                    const cudaGraphNode_t* pDependencies, size_t numDependencies, void* dptr);
// `dptr_out` is typed void* but receives an address, so pass the address of a pointer variable:
// `void* p; cudaGraphMemFreeNodeGetParams(node, &p)`.
cudaError_t cudaGraphMemFreeNodeGetParams(cudaGraphNode_t node, void* dptr_out);
cudaError_t cudaDeviceGraphMemTrim(int device);
cudaError_t cudaDeviceGetGraphMemAttribute(int device, enum cudaGraphMemAttributeType attr, void* value);
// The high-water marks are the attributes that can be set, and the value they take is 0, which
// starts the measurement afresh. `value` points to a 64-bit integer.
cudaError_t cudaDeviceSetGraphMemAttribute(int device, enum cudaGraphMemAttributeType attr, void* value);

// Graphs: conditional nodes read a handle's value, which kernels set
cudaError_t cudaGraphConditionalHandleCreate(cudaGraphConditionalHandle* pHandle_out, cudaGraph_t graph,
                                             unsigned int defaultLaunchValue CPU_RUNTIME_DEFAULT(0),
                                             unsigned int flags CPU_RUNTIME_DEFAULT(0));
// Returns nothing, so a kernel gets no status back. For an if node, a value other than 0 runs the
// body; for a while node, the body has to set 0 at some point or the loop doesn't end.
void cudaGraphSetConditional(cudaGraphConditionalHandle handle, unsigned int value);

// Graphs: user objects, whose destructor runs when the last reference to them goes
cudaError_t cudaUserObjectCreate(cudaUserObject_t* object_out, void* ptr, cudaHostFn_t destroy,
                                 unsigned int initialRefcount, unsigned int flags);
// The caller must already hold a reference: an object whose count has reached 0 is gone and can't
// be retained.
cudaError_t cudaUserObjectRetain(cudaUserObject_t object, unsigned int count CPU_RUNTIME_DEFAULT(1));
// Give back no more than the caller holds. The drop to 0 starts the destructor.
cudaError_t cudaUserObjectRelease(cudaUserObject_t object, unsigned int count CPU_RUNTIME_DEFAULT(1));
// By default the graph adds references of its own: an object created with 1 goes to 2, and the
// caller still has to release 1. With cudaGraphUserObjectMove the caller's reference passes to the
// graph, the count stays 1, and the caller must not release it again.
cudaError_t cudaGraphRetainUserObject(cudaGraph_t graph, cudaUserObject_t object,
                                      unsigned int count CPU_RUNTIME_DEFAULT(1),
                                      unsigned int flags CPU_RUNTIME_DEFAULT(0));
cudaError_t cudaGraphReleaseUserObject(cudaGraph_t graph, cudaUserObject_t object,
                                       unsigned int count CPU_RUNTIME_DEFAULT(1));

// Graphs: executable instances
cudaError_t cudaGraphInstantiate(cudaGraphExec_t* pGraphExec, cudaGraph_t graph,
                                 unsigned long long flags CPU_RUNTIME_DEFAULT(0));
// The same parameters as cudaGraphInstantiate. The instance is a snapshot: editing the graph later
// doesn't change it.
cudaError_t cudaGraphInstantiateWithFlags(cudaGraphExec_t* pGraphExec, cudaGraph_t graph,
                                          unsigned long long flags CPU_RUNTIME_DEFAULT(0));
cudaError_t cudaGraphUpload(cudaGraphExec_t graphExec, cudaStream_t stream);
// Queues the whole graph as one item of the stream. Runs of one instance don't overlap, even on
// different streams, so running a graph concurrently with itself takes a second instance.
cudaError_t cudaGraphLaunch(cudaGraphExec_t graphExec, cudaStream_t stream);
cudaError_t cudaGraphExecDestroy(cudaGraphExec_t graphExec);
// Carries the parameters of `hGraph` over to the instance, which needs the same shape: nodes and
// edges have to match those it was made from. On a mismatch `resultInfo` tells the reason, and the
// usual answer is to instantiate anew.
cudaError_t cudaGraphExecUpdate(cudaGraphExec_t hGraphExec, cudaGraph_t hGraph,
                                cudaGraphExecUpdateResultInfo* resultInfo);
// Works on the instance alone, and `node` comes from the graph it was made from. Launches queued
// earlier keep the old parameters; later ones use the new.
cudaError_t cudaGraphExecKernelNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const struct cudaKernelNodeParams* pNodeParams);
cudaError_t cudaGraphExecMemcpyNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const struct cudaMemcpy3DParms* pNodeParams);
cudaError_t cudaGraphExecMemsetNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                             const struct cudaMemsetParams* pNodeParams);
cudaError_t cudaGraphExecHostNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                           const struct cudaHostNodeParams* pNodeParams);
cudaError_t cudaGraphExecMemcpyNodeSetParams1D(cudaGraphExec_t hGraphExec, cudaGraphNode_t node, void* dst,
                                               const void* src, size_t count, enum cudaMemcpyKind kind);
// The new child graph has to match the shape of the one the node was created with, since this
// replaces parameters and not structure.
cudaError_t cudaGraphExecChildGraphNodeSetParams(cudaGraphExec_t hGraphExec, cudaGraphNode_t node,
                                                 cudaGraph_t childGraph);
cudaError_t cudaGraphExecEventRecordNodeSetEvent(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, cudaEvent_t event);
cudaError_t cudaGraphExecEventWaitNodeSetEvent(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, cudaEvent_t event);
// `instantiateParams` is input and output: flags go in, and the struct also takes the result and
// the node that caused a failure. It therefore can't be const.
cudaError_t cudaGraphInstantiateWithParams(cudaGraphExec_t* pGraphExec, cudaGraph_t graph,
                                           cudaGraphInstantiateParams* instantiateParams);
cudaError_t cudaGraphExecGetFlags(cudaGraphExec_t graphExec, unsigned long long* flags);
// Device code: the instance for device launch whose kernel calls it, or null.
cudaGraphExec_t cudaGetCurrentGraphExec(void);
// A disabled kernel, memcpy or memset node of an instance does nothing when it is launched.
cudaError_t cudaGraphNodeSetEnabled(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, unsigned int isEnabled);
// Writes 1 for enabled and 0 for disabled, through an unsigned int and not a bool.
cudaError_t cudaGraphNodeGetEnabled(cudaGraphExec_t hGraphExec, cudaGraphNode_t hNode, unsigned int* isEnabled);

// Kernels, known by their address (cuda_runtime.h has the typed forms that take the kernel)
cudaError_t cudaFuncGetAttributes(struct cudaFuncAttributes* attr, const void* func);
cudaError_t cudaFuncSetAttribute(const void* func, enum cudaFuncAttribute attr, int value);
// Tells where parameter `paramIndex`, counted from 0, lies in the argument buffer. For a kernel
// taking (int, double) the offsets are 0 and 8, since the double is aligned to 8. Going through
// the indices until the call fails gives the parameter count.
cudaError_t cudaFuncGetParamInfo(const void* func, size_t paramIndex, size_t* paramOffset, size_t* paramSize);
cudaError_t cudaFuncSetCacheConfig(const void* func, enum cudaFuncCache cacheConfig);
cudaError_t cudaFuncSetSharedMemConfig(const void* func, enum cudaSharedMemConfig config);
// The CUfunction of a kernel that a typed call has named (cuda_runtime.h's form takes the kernel).
cudaError_t cudaGetFuncBySymbol(cudaFunction_t* functionPtr, const void* symbolPtr);
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, const void* func, int blockSize,
                                                          size_t dynamicSMemSize);
cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* numBlocks, const void* func, int blockSize,
                                                                   size_t dynamicSMemSize, unsigned int flags);
// The inverse question to the calls above: given `numBlocks` blocks of `blockSize` threads at
// once, how many bytes of dynamic shared memory may each have.
cudaError_t cudaOccupancyAvailableDynamicSMemPerBlock(size_t* dynamicSmemSize, const void* func, int numBlocks,
                                                      int blockSize);
// `args[i]` points to the value of parameter i, so an int argument is passed as the address of an
// int. `gridDim` counts blocks and not threads: a grid of 4 with blocks of 256 runs 4 * 256 = 1024
// threads. `sharedMem` is in bytes for each block.
cudaError_t cudaLaunchKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args, size_t sharedMem CPU_RUNTIME_DEFAULT(0),
                             cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// For kernels whose blocks synchronize with one another: all blocks have to be resident together,
// so the grid is limited by what cudaOccupancyMaxActiveBlocksPerMultiprocessor reports, times the
// number of multiprocessors.
cudaError_t cudaLaunchCooperativeKernel(const void* func, dim3 gridDim, dim3 blockDim, void** args,
                                        size_t sharedMem CPU_RUNTIME_DEFAULT(0), cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Grid, block, shared memory and stream come from `config` rather than separate arguments, so the
// kernel is second here and first in cudaLaunchKernel.
cudaError_t cudaLaunchKernelExC(const cudaLaunchConfig_t* config, const void* func, void** args);
cudaError_t cudaOccupancyMaxPotentialClusterSize(int* clusterSize, const void* func,
                                                 const cudaLaunchConfig_t* launchConfig);
// Counts clusters, not blocks. The cluster size is read from the attributes in `launchConfig`, so
// set it there first.
cudaError_t cudaOccupancyMaxActiveClusters(int* numClusters, const void* func, const cudaLaunchConfig_t* launchConfig);

// Calls that CUDA 13 removed and that code written for older toolkits still makes: each does what
// its replacement does, with a warning at compile time that names the replacement.
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceSynchronize()"))) cudaError_t cudaThreadSynchronize(void);
// Despite its name this resets the device for the whole process, as cudaDeviceReset does, so other
// threads lose their allocations and streams too.
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceReset()"))) cudaError_t cudaThreadExit(void);
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceSetLimit()"))) cudaError_t
cudaThreadSetLimit(enum cudaLimit limit, size_t value);
// As in cudaDeviceGetLimit, the output is the first parameter, while the setter takes the limit
// first.
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceGetLimit()"))) cudaError_t
cudaThreadGetLimit(size_t* pValue, enum cudaLimit limit);
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceSetCacheConfig()"))) cudaError_t
cudaThreadSetCacheConfig(enum cudaFuncCache cacheConfig);
__attribute__((deprecated("removed in CUDA 13; use cudaDeviceGetCacheConfig()"))) cudaError_t
cudaThreadGetCacheConfig(enum cudaFuncCache* pCacheConfig);

// CUDA arrays, mipmapped arrays, and copies to and from them
struct cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f);
// `width` is in elements, not bytes, because `desc` gives the element size. The default `height`
// of 0 makes a 1-D array; a height of 1 is a 2-D array of one row.
cudaError_t cudaMallocArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, size_t width,
                            size_t height CPU_RUNTIME_DEFAULT(0), unsigned int flags CPU_RUNTIME_DEFAULT(0));
// The zeros in `extent` pick the shape: {64, 0, 0} is 1-D, {64, 32, 0} is 2-D and {64, 32, 16} is
// 3-D. The width is in elements.
cudaError_t cudaMalloc3DArray(cudaArray_t* array, const struct cudaChannelFormatDesc* desc, struct cudaExtent extent,
                              unsigned int flags CPU_RUNTIME_DEFAULT(0));
// Each level halves the one before, down to 1. For 64 x 32 the levels are 64x32, 32x16, 16x8, 8x4,
// 4x2, 2x1 and 1x1, so `numLevels` can usefully be 7 at most, or 1 + floor(log2(64)).
cudaError_t cudaMallocMipmappedArray(cudaMipmappedArray_t* mipmappedArray, const struct cudaChannelFormatDesc* desc,
                                     struct cudaExtent extent, unsigned int numLevels,
                                     unsigned int flags CPU_RUNTIME_DEFAULT(0));
// Level 0 is the largest. The array handed out belongs to the mipmapped array: don't pass it to
// cudaFreeArray, and don't use it after cudaFreeMipmappedArray.
cudaError_t cudaGetMipmappedArrayLevel(cudaArray_t* levelArray, cudaMipmappedArray_const_t mipmappedArray,
                                       unsigned int level);
// Destroy texture and surface objects made on the array first, since they refer to its memory.
cudaError_t cudaFreeArray(cudaArray_t array);
cudaError_t cudaFreeMipmappedArray(cudaMipmappedArray_t mipmappedArray);
// The array is the last parameter, after its three outputs. The extent comes back in elements,
// with 0 for dimensions the array lacks.
cudaError_t cudaArrayGetInfo(struct cudaChannelFormatDesc* desc, struct cudaExtent* extent, unsigned int* flags,
                             cudaArray_t array);
cudaError_t cudaGetChannelDesc(struct cudaChannelFormatDesc* desc, cudaArray_const_t array);
// The memory an array or a mipmapped array takes (all its levels). No array has planes, which
// only NV12 arrays have, nor is sparse: their queries are invalid values.
cudaError_t cudaArrayGetMemoryRequirements(struct cudaArrayMemoryRequirements* memoryRequirements, cudaArray_t array,
                                           int device);
cudaError_t cudaMipmappedArrayGetMemoryRequirements(struct cudaArrayMemoryRequirements* memoryRequirements,
                                                    cudaMipmappedArray_t mipmap, int device);
cudaError_t cudaArrayGetPlane(cudaArray_t* pPlaneArray, cudaArray_t hArray, unsigned int planeIdx);
cudaError_t cudaArrayGetSparseProperties(struct cudaArraySparseProperties* sparseProperties, cudaArray_t array);
cudaError_t cudaMipmappedArrayGetSparseProperties(struct cudaArraySparseProperties* sparseProperties,
                                                  cudaMipmappedArray_t mipmap);
// `wOffset` and `width` are in bytes though the array was sized in elements, while `hOffset` and
// `height` are in rows. To start at column 10 of a float4 array, `wOffset` is 10 * 16 = 160.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                size_t spitch, size_t width, size_t height, enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DFromArray(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset,
                                  size_t hOffset, size_t width, size_t height, enum cudaMemcpyKind kind);
// Neither side has a pitch, because an array keeps its own layout. The default kind fits, as both
// arrays are device memory.
cudaError_t cudaMemcpy2DArrayToArray(cudaArray_t dst, size_t wOffsetDst, size_t hOffsetDst,
                                     cudaArray_const_t src, size_t wOffsetSrc, size_t hOffsetSrc,
                                     size_t width, size_t height,
                                     enum cudaMemcpyKind kind CPU_RUNTIME_DEFAULT(cudaMemcpyDeviceToDevice));
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                     size_t spitch, size_t width, size_t height,
                                     enum cudaMemcpyKind kind, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, size_t dpitch, cudaArray_const_t src, size_t wOffset,
                                       size_t hOffset, size_t width, size_t height,
                                       enum cudaMemcpyKind kind, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// The units of the extent's width depend on the copy: elements when an array takes part, bytes
// when both sides are pitched memory. Start from a zeroed struct, since for each side either the
// array or the pointer is to be set, not both.
cudaError_t cudaMemcpy3D(const struct cudaMemcpy3DParms* p);
cudaError_t cudaMemcpy3DAsync(const struct cudaMemcpy3DParms* p, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Its struct names a device for each side in place of a copy kind.
cudaError_t cudaMemcpy3DPeer(const struct cudaMemcpy3DPeerParms* p);
cudaError_t cudaMemcpy3DPeerAsync(const struct cudaMemcpy3DPeerParms* p, cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
// Deprecated by NVIDIA, the 2-D forms replace them; as there, CUDA_ENABLE_DEPRECATED silences the warnings.
#ifndef __CUDA_DEPRECATED
#if defined(CUDA_ENABLE_DEPRECATED)
#define __CUDA_DEPRECATED
#else
#define __CUDA_DEPRECATED __attribute__((deprecated))
#endif
#endif
// One `count` of bytes instead of a width and a height. The copy starts at byte `wOffset` of row
// `hOffset`, and the source is read without gaps, as there is no pitch.
__CUDA_DEPRECATED cudaError_t cudaMemcpyToArray(cudaArray_t dst, size_t wOffset, size_t hOffset,
                                                const void* src, size_t count, enum cudaMemcpyKind kind);
__CUDA_DEPRECATED cudaError_t cudaMemcpyFromArray(void* dst, cudaArray_const_t src, size_t wOffset,
                                                  size_t hOffset, size_t count, enum cudaMemcpyKind kind);
__CUDA_DEPRECATED cudaError_t cudaMemcpyArrayToArray(cudaArray_t dst, size_t wOffsetDst, size_t hOffsetDst,
                                                     cudaArray_const_t src, size_t wOffsetSrc,
                                                     size_t hOffsetSrc, size_t count,
                                                     enum cudaMemcpyKind kind
                                                         CPU_RUNTIME_DEFAULT(cudaMemcpyDeviceToDevice));
__CUDA_DEPRECATED cudaError_t cudaMemcpyToArrayAsync(cudaArray_t dst, size_t wOffset, size_t hOffset,
                                                     const void* src, size_t count, enum cudaMemcpyKind kind,
                                                     cudaStream_t stream CPU_RUNTIME_DEFAULT(0));
__CUDA_DEPRECATED cudaError_t cudaMemcpyFromArrayAsync(void* dst, cudaArray_const_t src, size_t wOffset,
                                                       size_t hOffset, size_t count, enum cudaMemcpyKind kind,
                                                       cudaStream_t stream CPU_RUNTIME_DEFAULT(0));

// Texture and surface objects
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const struct cudaResourceDesc* pResDesc,
                                    const struct cudaTextureDesc* pTexDesc,
                                    const struct cudaResourceViewDesc* pResViewDesc);
// Destroys the object but not the array or memory it reads from, which the caller frees
// afterwards. Work that samples the texture has to be finished first.
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject);
cudaError_t cudaGetTextureObjectResourceDesc(struct cudaResourceDesc* pResDesc, cudaTextureObject_t texObject);
cudaError_t cudaGetTextureObjectTextureDesc(struct cudaTextureDesc* pTexDesc, cudaTextureObject_t texObject);
// Has an answer only for an object created with a resource view; `pResViewDesc` may be null in
// cudaCreateTextureObject.
cudaError_t cudaGetTextureObjectResourceViewDesc(struct cudaResourceViewDesc* pResViewDesc,
                                                 cudaTextureObject_t texObject);
// Takes no texture description, since surface access has no filtering or address scaling. The
// array has to be created with cudaArraySurfaceLoadStore.
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const struct cudaResourceDesc* pResDesc);
cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject);
cudaError_t cudaGetSurfaceObjectResourceDesc(struct cudaResourceDesc* pResDesc, cudaSurfaceObject_t surfObject);

// The driver's calls by name, as cuGetProcAddress finds them, but a name that is no call answers
// cudaSuccess with `*funcPtr` null (and `*driverStatus` cudaDriverEntryPointSymbolNotFound).
// cudaGetDriverEntryPoint looks for the runtime's version, CUDART_VERSION.
__CUDA_DEPRECATED cudaError_t cudaGetDriverEntryPoint(const char* symbol, void** funcPtr, unsigned long long flags,
                                                      enum cudaDriverEntryPointQueryResult* driverStatus
                                                          CPU_RUNTIME_DEFAULT(NULL));
// `cudaVersion` is encoded like CUDART_VERSION, so 12.4 is 12040. Because an unknown name still
// returns cudaSuccess, test `*funcPtr` for null before casting it to the call's type and using it.
cudaError_t cudaGetDriverEntryPointByVersion(const char* symbol, void** funcPtr, unsigned int cudaVersion,
                                             unsigned long long flags,
                                             enum cudaDriverEntryPointQueryResult* driverStatus
                                                 CPU_RUNTIME_DEFAULT(NULL));

#ifdef __cplusplus
}
#endif
