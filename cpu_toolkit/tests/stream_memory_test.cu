// Stream-ordered allocation and memory pools, memory advice, stream attributes and interprocess
// handles, as the CUDA runtime documentation describes them for a single device.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

__global__ void fillWith(int* data, int value, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] = value + i;
}

__global__ void addInto(int* sum, const int* values, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        sum[i] += values[i];
}

std::uint64_t poolBytes(cudaMemPool_t pool, cudaMemPoolAttr attr) {
    std::uint64_t value = ~std::uint64_t(0);
    EXPECT_EQ(cudaMemPoolGetAttribute(pool, attr, &value), cudaSuccess);
    return value;
}

// Each pass allocates a scratch buffer on the stream, fills it with a kernel, adds it into the
// sum and frees it, all in stream order; the sum is checked against a plain loop.
TEST(StreamOrderedMemory, AllocationsAndFreesFollowTheKernelsBetweenThem) {
    const int n = 1000, passes = 5;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    int* sum = nullptr;
    ASSERT_EQ(cudaMallocAsync(&sum, n * sizeof(int), stream), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(sum, 0, n * sizeof(int), stream), cudaSuccess);
    for (int pass = 0; pass < passes; ++pass) {
        int* scratch = nullptr;
        ASSERT_EQ(cudaMallocAsync(&scratch, n * sizeof(int), stream), cudaSuccess);
        fillWith<<<(n + 255) / 256, 256, 0, stream>>>(scratch, pass * 10, n);
        addInto<<<(n + 255) / 256, 256, 0, stream>>>(sum, scratch, n);
        ASSERT_EQ(cudaFreeAsync(scratch, stream), cudaSuccess);
    }
    std::vector<int> host(n);
    ASSERT_EQ(cudaMemcpyAsync(host.data(), sum, n * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaFreeAsync(sum, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    for (int i = 0; i < n; ++i) {
        int expected = 0;
        for (int pass = 0; pass < passes; ++pass)
            expected += pass * 10 + i;
        ASSERT_EQ(host[i], expected) << i;
    }
    EXPECT_EQ(cudaFreeAsync(sum, stream), cudaErrorInvalidValue);  // freed already
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    int* p = nullptr;
    EXPECT_EQ(cudaMallocAsync(&p, 16, stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMallocAsync(nullptr, 16, 0), cudaErrorInvalidValue);
}

// A pool counts what it holds: in use, and reserved as far as its release threshold lets it keep
// freed memory; trimming gives back what is not in use beyond the bytes asked to keep.
TEST(StreamOrderedMemory, APoolCountsWhatItHoldsAndKeepsItsAttributes) {
    int supported = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&supported, cudaDevAttrMemoryPoolsSupported, 0), cudaSuccess);
    EXPECT_EQ(supported, 1);
    cudaMemPoolProps props = {};
    props.allocType = cudaMemAllocationTypePinned;
    props.location.type = cudaMemLocationTypeDevice;
    props.location.id = 0;
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaMemPoolCreate(&pool, &props), cudaSuccess);

    std::uint64_t threshold = 4096;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &threshold), cudaSuccess);
    int opportunistic = 0;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolReuseAllowOpportunistic, &opportunistic), cudaSuccess);
    int reuse = -1;
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolReuseAllowOpportunistic, &reuse), cudaSuccess);
    EXPECT_EQ(reuse, 0);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolReuseFollowEventDependencies, &reuse), cudaSuccess);
    EXPECT_EQ(reuse, 1);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrReleaseThreshold), 4096u);

    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(cudaMallocFromPoolAsync(&a, 3000, pool, 0), cudaSuccess);
    ASSERT_EQ(cudaMallocFromPoolAsync(&b, 5000, pool, 0), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemCurrent), 8000u);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrReservedMemCurrent), 8000u);
    ASSERT_EQ(cudaFreeAsync(b, 0), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemCurrent), 3000u);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrReservedMemCurrent), 4096u);  // kept up to the threshold
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemHigh), 8000u);
    ASSERT_EQ(cudaMemPoolTrimTo(pool, 0), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrReservedMemCurrent), 3000u);  // what is in use stays
    std::uint64_t zero = 0, nonzero = 1;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &zero), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemHigh), 3000u);
    EXPECT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &nonzero), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &zero), cudaErrorInvalidValue);

    // cudaFree gives a pool's block back too.
    ASSERT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemCurrent), 0u);

    // The pool cudaMallocAsync takes from is the device's current one.
    cudaMemPool_t defaultPool = nullptr, current = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&defaultPool, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&current, 0), cudaSuccess);
    EXPECT_EQ(current, defaultPool);
    ASSERT_EQ(cudaDeviceSetMemPool(0, pool), cudaSuccess);
    ASSERT_EQ(cudaMallocAsync(&a, 100, 0), cudaSuccess);
    EXPECT_EQ(poolBytes(pool, cudaMemPoolAttrUsedMemCurrent), 100u);
    EXPECT_EQ(poolBytes(defaultPool, cudaMemPoolAttrUsedMemCurrent), 0u);

    // A destroyed pool's blocks stay valid; the device takes its default pool again.
    ASSERT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&current, 0), cudaSuccess);
    EXPECT_EQ(current, defaultPool);
    EXPECT_EQ(cudaMemset(a, 0, 100), cudaSuccess);
    EXPECT_EQ(cudaFreeAsync(a, 0), cudaSuccess);
    EXPECT_EQ(cudaMemPoolDestroy(pool), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemPoolDestroy(defaultPool), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &zero), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMallocFromPoolAsync(&a, 16, pool, 0), cudaErrorInvalidValue);
}

TEST(StreamOrderedMemory, PoolsAreOfTheOneDeviceAndCannotBeExported) {
    cudaMemPoolProps props = {};
    props.allocType = cudaMemAllocationTypePinned;
    props.location = {cudaMemLocationTypeDevice, 0};
    props.maxSize = 1024;
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaMemPoolCreate(&pool, &props), cudaSuccess);
    void* p = nullptr;
    EXPECT_EQ(cudaMallocFromPoolAsync(&p, 2048, pool, 0), cudaErrorMemoryAllocation);  // beyond its maximum
    cudaMemAccessDesc access = {{cudaMemLocationTypeDevice, 0}, cudaMemAccessFlagsProtReadWrite};
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &access, 1), cudaSuccess);
    access.location.id = 1;
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &access, 1), cudaErrorInvalidDevice);
    cudaMemAccessFlags flags = cudaMemAccessFlagsProtNone;
    cudaMemLocation location = {cudaMemLocationTypeDevice, 0};
    ASSERT_EQ(cudaMemPoolGetAccess(&flags, pool, &location), cudaSuccess);
    EXPECT_EQ(flags, cudaMemAccessFlagsProtReadWrite);
    EXPECT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);

    cudaMemPool_t refused = nullptr;
    props.handleTypes = cudaMemHandleTypePosixFileDescriptor;
    EXPECT_EQ(cudaMemPoolCreate(&refused, &props), cudaErrorNotSupported);
    props.handleTypes = cudaMemHandleTypeNone;
    props.location.id = 1;
    EXPECT_EQ(cudaMemPoolCreate(&refused, &props), cudaErrorInvalidDevice);
    props.location.id = 0;
    props.allocType = cudaMemAllocationTypeInvalid;
    EXPECT_EQ(cudaMemPoolCreate(&refused, &props), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemPoolCreate(&refused, nullptr), cudaErrorInvalidValue);
}

// A device reset frees the pools' memory with the rest: the default pool starts empty again.
TEST(StreamOrderedMemory, ADeviceResetEmptiesThePools) {
    void* p = nullptr;
    ASSERT_EQ(cudaMallocAsync(&p, 512, 0), cudaSuccess);
    cudaMemPool_t defaultPool = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&defaultPool, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&defaultPool, 0), cudaSuccess);
    EXPECT_EQ(poolBytes(defaultPool, cudaMemPoolAttrUsedMemCurrent), 0u);
    EXPECT_EQ(cudaFreeAsync(p, 0), cudaErrorInvalidValue);
}

// Memory is where host and kernels both reach it: advice is checked and changes nothing.
TEST(MemoryAdvice, AdviceIsCheckedAndLeavesTheDataAsItIs) {
    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 64 * sizeof(int)), cudaSuccess);
    for (int i = 0; i < 64; ++i)
        managed[i] = i;
    const cudaMemLocation device = {cudaMemLocationTypeDevice, 0}, host = {cudaMemLocationTypeHost, 0};
    EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(int), cudaMemAdviseSetReadMostly, device), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(int), cudaMemAdviseSetPreferredLocation, host), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(int), cudaMemAdviseSetAccessedBy, device), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 64 * sizeof(int), cudaMemAdviseUnsetPreferredLocation, {}), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 64 * sizeof(int), device, 0, 0), cudaSuccess);
    fillWith<<<1, 64>>>(managed, 100, 64);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(managed[63], 163);

    EXPECT_EQ(cudaMemAdvise(managed, 64, cudaMemAdviseSetAccessedBy, {cudaMemLocationTypeDevice, 1}),
              cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMemAdvise(managed, 64, cudaMemAdviseSetPreferredLocation, {}), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemAdvise(managed, 64, cudaMemoryAdvise(7), device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemAdvise(nullptr, 64, cudaMemAdviseSetReadMostly, device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemAdvise(managed, 0, cudaMemAdviseSetReadMostly, device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
}

// What advice and prefetches said of managed memory is what its queries answer, run by run: an
// attribute holds for a range where it holds for all of it.
TEST(MemoryAdvice, TheRangesQueriesAnswerWhatWasAdvised) {
    char* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 4096), cudaSuccess);
    const cudaMemLocation device = {cudaMemLocationTypeDevice, 0}, host = {cudaMemLocationTypeHost, 0};
    const auto attribute = [&](cudaMemRangeAttribute attr, std::size_t offset, std::size_t count) {
        int value = -12345;
        EXPECT_EQ(cudaMemRangeGetAttribute(&value, sizeof value, attr, managed + offset, count), cudaSuccess) << attr;
        return value;
    };
    EXPECT_EQ(attribute(cudaMemRangeAttributeReadMostly, 0, 4096), 0) << "nothing advised yet";
    EXPECT_EQ(attribute(cudaMemRangeAttributePreferredLocation, 0, 4096), cudaInvalidDeviceId);
    EXPECT_EQ(attribute(cudaMemRangeAttributeLastPrefetchLocation, 0, 4096), cudaInvalidDeviceId);

    ASSERT_EQ(cudaMemAdvise(managed, 1024, cudaMemAdviseSetReadMostly, device), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 512, 1024, cudaMemAdviseSetPreferredLocation, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 4096, cudaMemAdviseSetAccessedBy, device), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 4096, cudaMemAdviseSetAccessedBy, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 2048, 100, cudaMemAdviseUnsetAccessedBy, device), cudaSuccess);
    ASSERT_EQ(cudaMemPrefetchAsync(managed + 3072, 1024, device, 0, 0), cudaSuccess);
    const struct {
        cudaMemRangeAttribute attr;
        std::size_t offset, count;
        int expected;
    } cases[] = {
        {cudaMemRangeAttributeReadMostly, 0, 1024, 1},
        {cudaMemRangeAttributeReadMostly, 1000, 100, 0},
        {cudaMemRangeAttributePreferredLocation, 512, 1024, cudaCpuDeviceId},
        {cudaMemRangeAttributePreferredLocationType, 600, 10, cudaMemLocationTypeHost},
        {cudaMemRangeAttributePreferredLocation, 0, 1024, cudaInvalidDeviceId},
        {cudaMemRangeAttributePreferredLocationType, 0, 1024, cudaMemLocationTypeInvalid},
        {cudaMemRangeAttributeLastPrefetchLocation, 3072, 1024, 0},
        {cudaMemRangeAttributeLastPrefetchLocationType, 3500, 10, cudaMemLocationTypeDevice},
        {cudaMemRangeAttributeLastPrefetchLocation, 3000, 1000, cudaInvalidDeviceId},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attribute(c.attr, c.offset, c.count), c.expected) << c.attr << " at " << c.offset;

    int accessedBy[3] = {};
    ASSERT_EQ(cudaMemRangeGetAttribute(accessedBy, sizeof accessedBy, cudaMemRangeAttributeAccessedBy, managed, 1024),
              cudaSuccess);
    EXPECT_EQ(accessedBy[0], 0);
    EXPECT_EQ(accessedBy[1], cudaCpuDeviceId);
    EXPECT_EQ(accessedBy[2], cudaInvalidDeviceId);
    int readMostly = 0, lastPrefetch = 0;
    void* data[] = {&readMostly, accessedBy, &lastPrefetch};
    std::size_t dataSizes[] = {sizeof readMostly, sizeof accessedBy, sizeof lastPrefetch};
    cudaMemRangeAttribute attributes[] = {cudaMemRangeAttributeReadMostly, cudaMemRangeAttributeAccessedBy,
                                          cudaMemRangeAttributeLastPrefetchLocation};
    ASSERT_EQ(cudaMemRangeGetAttributes(data, dataSizes, attributes, 3, managed + 2048, 2048), cudaSuccess);
    EXPECT_EQ(readMostly, 0);
    EXPECT_EQ(accessedBy[0], cudaCpuDeviceId) << "the device's access was taken back from part of the range";
    EXPECT_EQ(accessedBy[1], cudaInvalidDeviceId);
    EXPECT_EQ(lastPrefetch, cudaInvalidDeviceId);

    int value = 0;
    EXPECT_EQ(cudaMemRangeGetAttribute(&value, 2, cudaMemRangeAttributeReadMostly, managed, 64), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemRangeGetAttribute(&value, sizeof value, cudaMemRangeAttributeReadMostly, managed, 8192),
              cudaErrorInvalidValue)
        << "beyond the allocation";
    EXPECT_EQ(cudaMemRangeGetAttribute(&value, sizeof value, cudaMemRangeAttribute(9), managed, 64),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    char* again = nullptr;
    ASSERT_EQ(cudaMallocManaged(&again, 4096), cudaSuccess);
    EXPECT_EQ(cudaMemRangeGetAttribute(&value, sizeof value, cudaMemRangeAttributeReadMostly, again, 64), cudaSuccess);
    EXPECT_EQ(value, 0) << "a new allocation has no advice, wherever it lies";
    int plain = 0;
    EXPECT_EQ(cudaMemRangeGetAttribute(&value, sizeof value, cudaMemRangeAttributeReadMostly, &plain, sizeof plain),
              cudaErrorInvalidValue)
        << "not managed memory";
    EXPECT_EQ(cudaFree(again), cudaSuccess);
    cudaGetLastError();
}

// Batches of prefetches give each range the location of its part of the batch; discards and a
// stream's attachment are checked and leave the data where kernels and host reach it.
TEST(MemoryAdvice, BatchesOfPrefetchesAndDiscardsAndAttachmentsAreChecked) {
    int* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 3 * 256 * sizeof(int)), cudaSuccess);
    void* ranges[] = {managed, managed + 256, managed + 512};
    std::size_t sizes[] = {256 * sizeof(int), 256 * sizeof(int), 256 * sizeof(int)};
    cudaMemLocation locations[] = {{cudaMemLocationTypeDevice, 0}, {cudaMemLocationTypeHost, 0}};
    std::size_t locationIdxs[] = {0, 2};
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaMemPrefetchBatchAsync(ranges, sizes, 3, locations, locationIdxs, 2, 0, stream), cudaSuccess);
    const int expected[] = {0, 0, cudaCpuDeviceId};
    for (int i = 0; i < 3; ++i) {
        int location = -12345;
        EXPECT_EQ(cudaMemRangeGetAttribute(&location, sizeof location, cudaMemRangeAttributeLastPrefetchLocation,
                                           ranges[i], sizes[i]),
                  cudaSuccess);
        EXPECT_EQ(location, expected[i]) << i;
    }
    EXPECT_EQ(cudaMemPrefetchBatchAsync(ranges, sizes, 3, locations, locationIdxs, 2, 1, stream),
              cudaErrorInvalidValue)
        << "flags";
    std::size_t backwards[] = {0, 0};
    EXPECT_EQ(cudaMemPrefetchBatchAsync(ranges, sizes, 3, locations, backwards, 2, 0, stream), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemDiscardBatchAsync(ranges, sizes, 3, 0, stream), cudaSuccess);
    EXPECT_EQ(cudaMemDiscardAndPrefetchBatchAsync(ranges, sizes, 3, locations[0], 0, stream), cudaSuccess);
    int* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    void* notManaged[] = {device};
    EXPECT_EQ(cudaMemDiscardBatchAsync(notManaged, sizes, 1, 0, stream), cudaErrorInvalidValue);

    EXPECT_EQ(cudaStreamAttachMemAsync(stream, managed), cudaSuccess);
    EXPECT_EQ(cudaStreamAttachMemAsync(stream, managed, 3 * 256 * sizeof(int), cudaMemAttachGlobal), cudaSuccess);
    EXPECT_EQ(cudaStreamAttachMemAsync(stream, managed, 16), cudaErrorInvalidValue) << "part of it";
    EXPECT_EQ(cudaStreamAttachMemAsync(stream, managed, 0, 8u), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamAttachMemAsync(stream, device), cudaErrorInvalidValue) << "not managed memory";
    fillWith<<<3, 256, 0, stream>>>(managed, 1, 768);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(managed[767], 768);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
}

// CUDA 13's pools of a location: the device's are those of cudaDeviceGetDefaultMemPool and
// cudaDeviceGetMemPool; there are no pools of host or managed memory here.
TEST(StreamOrderedMemory, ThePoolsOfALocationAreTheDevicesOwn) {
    cudaMemLocation device = {cudaMemLocationTypeDevice, 0};
    cudaMemPool_t byLocation = nullptr, byDevice = nullptr;
    ASSERT_EQ(cudaMemGetDefaultMemPool(&byLocation, &device, cudaMemAllocationTypePinned), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&byDevice, 0), cudaSuccess);
    EXPECT_EQ(byLocation, byDevice);
    cudaMemPoolProps props = {};
    props.allocType = cudaMemAllocationTypePinned;
    props.location = device;
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaMemPoolCreate(&pool, &props), cudaSuccess);
    ASSERT_EQ(cudaMemSetMemPool(&device, cudaMemAllocationTypePinned, pool), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&byDevice, 0), cudaSuccess);
    EXPECT_EQ(byDevice, pool);
    ASSERT_EQ(cudaMemGetMemPool(&byLocation, &device, cudaMemAllocationTypePinned), cudaSuccess);
    EXPECT_EQ(byLocation, pool);
    cudaMemLocation host = {cudaMemLocationTypeHost, 0}, otherDevice = {cudaMemLocationTypeDevice, 1};
    EXPECT_EQ(cudaMemGetDefaultMemPool(&byLocation, &host, cudaMemAllocationTypePinned), cudaErrorNotSupported);
    EXPECT_EQ(cudaMemGetDefaultMemPool(&byLocation, &device, cudaMemAllocationTypeManaged), cudaErrorNotSupported);
    EXPECT_EQ(cudaMemGetDefaultMemPool(&byLocation, &otherDevice, cudaMemAllocationTypePinned),
              cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMemGetDefaultMemPool(&byLocation, nullptr, cudaMemAllocationTypePinned), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemGetDefaultMemPool(&byLocation, &device, cudaMemAllocationTypeInvalid), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemSetMemPool(&host, cudaMemAllocationTypePinned, pool), cudaErrorNotSupported);
    cudaGetLastError();
    ASSERT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);
}

// Attributes are kept per stream and reported back; bad values and attributes that are not a
// stream's are refused.
TEST(StreamAttributes, AreKeptPerStreamAndReportedBack) {
    cudaStream_t stream = nullptr, other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    std::vector<char> data(1 << 16);
    cudaStreamAttrValue value = {};
    value.accessPolicyWindow.base_ptr = data.data();
    value.accessPolicyWindow.num_bytes = data.size();
    value.accessPolicyWindow.hitRatio = 0.6f;
    value.accessPolicyWindow.hitProp = cudaAccessPropertyPersisting;
    value.accessPolicyWindow.missProp = cudaAccessPropertyStreaming;
    ASSERT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &value), cudaSuccess);
    cudaStreamAttrValue read = {};
    ASSERT_EQ(cudaStreamGetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.base_ptr, data.data());
    EXPECT_EQ(read.accessPolicyWindow.num_bytes, data.size());
    EXPECT_EQ(read.accessPolicyWindow.hitRatio, 0.6f);
    EXPECT_EQ(read.accessPolicyWindow.hitProp, cudaAccessPropertyPersisting);
    EXPECT_EQ(read.accessPolicyWindow.missProp, cudaAccessPropertyStreaming);
    ASSERT_EQ(cudaStreamGetAttribute(other, cudaStreamAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.num_bytes, 0u);
    ASSERT_EQ(cudaStreamGetAttribute(other, cudaStreamAttributeSynchronizationPolicy, &read), cudaSuccess);
    EXPECT_EQ(read.syncPolicy, cudaSyncPolicyAuto);

    value.priority = -3;
    ASSERT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributePriority, &value), cudaSuccess);
    int priority = 0;
    ASSERT_EQ(cudaStreamGetPriority(stream, &priority), cudaSuccess);
    EXPECT_EQ(priority, -3);
    value.syncPolicy = cudaSyncPolicyBlockingSync;
    ASSERT_EQ(cudaStreamSetAttribute(0, cudaStreamAttributeSynchronizationPolicy, &value), cudaSuccess);
    ASSERT_EQ(cudaStreamGetAttribute(cudaStreamLegacy, cudaStreamAttributeSynchronizationPolicy, &read), cudaSuccess);
    EXPECT_EQ(read.syncPolicy, cudaSyncPolicyBlockingSync);

    // The accessed data is unchanged, and kernels run on the stream as before.
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 32 * sizeof(int)), cudaSuccess);
    fillWith<<<1, 32, 0, stream>>>(d, 7, 32);
    int last = 0;
    ASSERT_EQ(cudaMemcpyAsync(&last, d + 31, sizeof last, cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    EXPECT_EQ(last, 38);
    EXPECT_EQ(cudaFree(d), cudaSuccess);

    value.accessPolicyWindow.hitRatio = 1.5f;
    EXPECT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &value), cudaErrorInvalidValue);
    value.accessPolicyWindow.hitRatio = 0.5f;
    value.accessPolicyWindow.missProp = cudaAccessPropertyPersisting;
    EXPECT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &value), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSetAttribute(stream, cudaLaunchAttributeCooperative, &value), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSetAttribute(stream, cudaStreamAttributePriority, nullptr), cudaErrorInvalidValue);
    ASSERT_EQ(cudaStreamGetAttribute(stream, cudaStreamAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.hitRatio, 0.6f);  // the refused windows left it as it was
    ASSERT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaStreamGetAttribute(stream, cudaStreamAttributePriority, &read), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

// A single process cannot open its own handles, as the real runtime answers in the process that
// made them; a handle from elsewhere names memory this process cannot reach.
TEST(InterprocessHandles, AreGivenButCannotBeOpenedByTheProcessThatMadeThem) {
    int* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, 256), cudaSuccess);
    cudaIpcMemHandle_t memHandle;
    ASSERT_EQ(cudaIpcGetMemHandle(&memHandle, d), cudaSuccess);
    void* opened = d;
    EXPECT_EQ(cudaIpcOpenMemHandle(&opened, memHandle, cudaIpcMemLazyEnablePeerAccess), cudaErrorDeviceUninitialized);
    EXPECT_EQ(opened, nullptr);
    cudaIpcMemHandle_t foreign = memHandle;
    foreign.reserved[16] ^= 0x55;  // another process's
    EXPECT_EQ(cudaIpcOpenMemHandle(&opened, foreign, 0), cudaErrorMapBufferObjectFailed);
    const cudaIpcMemHandle_t garbage = {};
    EXPECT_EQ(cudaIpcOpenMemHandle(&opened, garbage, 0), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaIpcCloseMemHandle(d), cudaErrorInvalidValue);
    std::vector<int> host(4);
    EXPECT_EQ(cudaIpcGetMemHandle(&memHandle, host.data()), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(d), cudaSuccess);

    cudaEvent_t shared = nullptr, timed = nullptr, opening = nullptr;
    ASSERT_EQ(cudaEventCreateWithFlags(&shared, cudaEventInterprocess | cudaEventDisableTiming), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&timed), cudaSuccess);
    cudaIpcEventHandle_t eventHandle;
    ASSERT_EQ(cudaIpcGetEventHandle(&eventHandle, shared), cudaSuccess);
    EXPECT_EQ(cudaIpcOpenEventHandle(&opening, eventHandle), cudaErrorDeviceUninitialized);
    EXPECT_EQ(cudaIpcGetEventHandle(&eventHandle, timed), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(shared), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(timed), cudaSuccess);
}

}  // namespace
