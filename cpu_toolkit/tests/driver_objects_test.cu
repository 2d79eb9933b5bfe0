// The driver API's objects (cuda.h, -lcuda) over the runtime's, held against plain loops and the
// CUDA documentation: arrays and the copies of every operand, texture and surface objects with the
// driver's own descriptions, memory pools, launches of a kernel's CUfunction (cudaGetFuncBySymbol),
// its attributes and occupancy, interprocess handles; and the texture references that are gone.
#include <cooperative_groups.h>
#include <cuda.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

CUdeviceptr deviceAddress(const void* p) { return CUdeviceptr(reinterpret_cast<std::uintptr_t>(p)); }

class DriverObjects : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cuInit(0), CUDA_SUCCESS); }
};

// Bytes 0, 1, 2, ... wrapping at 251, a prime, so that no two rows of a small image are alike.
std::vector<unsigned char> pattern(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

CUarray newArray(std::size_t width, std::size_t height, std::size_t depth, CUarray_format format,
                 unsigned channels, unsigned flags = 0) {
    const CUDA_ARRAY3D_DESCRIPTOR descriptor{width, height, depth, format, channels, flags};
    CUarray array = nullptr;
    EXPECT_EQ(cuArray3DCreate(&array, &descriptor), CUDA_SUCCESS);
    return array;
}

// ---- Arrays

TEST_F(DriverObjects, ArraysAreTheRuntimesWithTheDriversFormats) {
    const struct {
        CUarray_format format;
        unsigned channels;
        cudaChannelFormatDesc runtime;
    } cases[] = {
        {CU_AD_FORMAT_UNSIGNED_INT8, 1, {8, 0, 0, 0, cudaChannelFormatKindUnsigned}},
        {CU_AD_FORMAT_SIGNED_INT16, 2, {16, 16, 0, 0, cudaChannelFormatKindSigned}},
        {CU_AD_FORMAT_UNSIGNED_INT32, 4, {32, 32, 32, 32, cudaChannelFormatKindUnsigned}},
        {CU_AD_FORMAT_HALF, 1, {16, 0, 0, 0, cudaChannelFormatKindFloat}},
        {CU_AD_FORMAT_FLOAT, 4, {32, 32, 32, 32, cudaChannelFormatKindFloat}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " x" << c.channels);
        CUarray array = newArray(7, 3, 2, c.format, c.channels, CUDA_ARRAY3D_LAYERED);
        cudaChannelFormatDesc runtime;
        cudaExtent extent;
        unsigned flags = 0;
        ASSERT_EQ(cudaArrayGetInfo(&runtime, &extent, &flags, reinterpret_cast<cudaArray_t>(array)), cudaSuccess);
        EXPECT_EQ(std::memcmp(&runtime, &c.runtime, sizeof runtime), 0);
        EXPECT_EQ(extent.width * 100 + extent.height * 10 + extent.depth, 732u);
        EXPECT_EQ(flags, unsigned(cudaArrayLayered));
        CUDA_ARRAY3D_DESCRIPTOR back;
        ASSERT_EQ(cuArray3DGetDescriptor(&back, array), CUDA_SUCCESS);
        EXPECT_EQ(back.Format, c.format);
        EXPECT_EQ(back.NumChannels, c.channels);
        EXPECT_EQ(back.Flags, unsigned(CUDA_ARRAY3D_LAYERED));
        CUDA_ARRAY_MEMORY_REQUIREMENTS needs;
        ASSERT_EQ(cuArrayGetMemoryRequirements(&needs, array, 0), CUDA_SUCCESS);
        const std::size_t bytes = 7 * 3 * 2 * (c.runtime.x / 8) * c.channels;
        EXPECT_GE(needs.size, bytes);
        EXPECT_EQ(needs.size % needs.alignment, 0u);
        EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
    }
    const CUDA_ARRAY_DESCRIPTOR flat{16, 0, CU_AD_FORMAT_FLOAT, 2};
    CUarray line = nullptr;
    ASSERT_EQ(cuArrayCreate(&line, &flat), CUDA_SUCCESS);
    CUDA_ARRAY_DESCRIPTOR back;
    ASSERT_EQ(cuArrayGetDescriptor(&back, line), CUDA_SUCCESS);
    EXPECT_EQ(std::memcmp(&back, &flat, sizeof back), 0);
    EXPECT_EQ(cuArrayDestroy(line), CUDA_SUCCESS);
}

TEST_F(DriverObjects, ArraysTheStandInCannotHoldOrDoesNotKnowAreRefused) {
    CUarray array = nullptr;
    const CUDA_ARRAY3D_DESCRIPTOR nv12{16, 16, 0, CU_AD_FORMAT_NV12, 1, 0};
    const CUDA_ARRAY3D_DESCRIPTOR threeChannels{16, 16, 0, CU_AD_FORMAT_FLOAT, 3, 0};
    const CUDA_ARRAY3D_DESCRIPTOR noWidth{0, 16, 0, CU_AD_FORMAT_FLOAT, 1, 0};
    EXPECT_EQ(cuArray3DCreate(&array, &nv12), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuArray3DCreate(&array, &threeChannels), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArray3DCreate(&array, &noWidth), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArray3DCreate(&array, nullptr), CUDA_ERROR_INVALID_VALUE);
    array = newArray(4, 4, 0, CU_AD_FORMAT_FLOAT, 1);
    CUarray plane = nullptr;
    CUDA_ARRAY_SPARSE_PROPERTIES sparse;
    EXPECT_EQ(cuArrayGetPlane(&plane, array, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArrayGetSparseProperties(&sparse, array), CUDA_ERROR_INVALID_VALUE);
    std::size_t width = 0, runtimeWidth = 0;
    const cudaChannelFormatDesc float4Format = cudaCreateChannelDesc<float4>();
    ASSERT_EQ(cuDeviceGetTexture1DLinearMaxWidth(&width, CU_AD_FORMAT_FLOAT, 4, 0), CUDA_SUCCESS);
    ASSERT_EQ(cudaDeviceGetTexture1DLinearMaxWidth(&runtimeWidth, &float4Format, 0), cudaSuccess);
    EXPECT_EQ(width, runtimeWidth);
    EXPECT_EQ(cuDeviceGetTexture1DLinearMaxWidth(&width, CU_AD_FORMAT_NV12, 1, 0), CUDA_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
    CUDA_ARRAY3D_DESCRIPTOR descriptor;
    EXPECT_EQ(cuArray3DGetDescriptor(&descriptor, array), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuArrayGetPlane(&plane, array, 0), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuArrayDestroy(array), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // the driver's calls leave the runtime's error alone
}

TEST_F(DriverObjects, MipmappedArraysHalveEachLevel) {
    const CUDA_ARRAY3D_DESCRIPTOR descriptor{64, 16, 0, CU_AD_FORMAT_UNSIGNED_INT8, 4, 0};
    CUmipmappedArray mipmap = nullptr;
    ASSERT_EQ(cuMipmappedArrayCreate(&mipmap, &descriptor, 4), CUDA_SUCCESS);
    for (unsigned level = 0; level < 4; ++level) {
        CUarray array = nullptr;
        ASSERT_EQ(cuMipmappedArrayGetLevel(&array, mipmap, level), CUDA_SUCCESS);
        CUDA_ARRAY3D_DESCRIPTOR d;
        ASSERT_EQ(cuArray3DGetDescriptor(&d, array), CUDA_SUCCESS);
        EXPECT_EQ(d.Width, 64u >> level);
        EXPECT_EQ(d.Height, 16u >> level);
        EXPECT_EQ(cuArrayDestroy(array), CUDA_ERROR_INVALID_HANDLE) << "a level goes with its mipmapped array";
    }
    CUarray array = nullptr;
    EXPECT_EQ(cuMipmappedArrayGetLevel(&array, mipmap, 4), CUDA_ERROR_INVALID_VALUE);
    CUDA_ARRAY_MEMORY_REQUIREMENTS needs;
    ASSERT_EQ(cuMipmappedArrayGetMemoryRequirements(&needs, mipmap, 0), CUDA_SUCCESS);
    EXPECT_GE(needs.size, (64 * 16 + 32 * 8 + 16 * 4 + 8 * 2) * 4u);
    EXPECT_EQ(cuMipmappedArrayDestroy(mipmap), CUDA_SUCCESS);
    EXPECT_EQ(cuMipmappedArrayDestroy(mipmap), CUDA_ERROR_INVALID_HANDLE);
}

// ---- Copies: a box of `width` bytes by `height` rows by `depth` slices, from a pattern at one
// offset of one kind of operand to another, held against the same box moved by plain loops.

struct Box {
    std::size_t x, y, z;  // x in bytes
};

struct Layout {
    std::size_t pitch, rows, slices;  // of a side in memory, or the array's row bytes, rows, slices
};

std::vector<unsigned char> movedByLoops(const std::vector<unsigned char>& src, Layout s, Box from, Layout d,
                                        Box to, std::size_t width, std::size_t height, std::size_t depth,
                                        std::vector<unsigned char> dst) {
    for (std::size_t k = 0; k < depth; ++k)
        for (std::size_t j = 0; j < height; ++j)
            for (std::size_t i = 0; i < width; ++i)
                dst[((to.z + k) * d.rows + to.y + j) * d.pitch + to.x + i] =
                    src[((from.z + k) * s.rows + from.y + j) * s.pitch + from.x + i];
    return dst;
}

// One side of a copy: host, device or unified memory, or an array of float2 elements (8 bytes).
struct Operand {
    CUmemorytype type;
    Layout layout;
    std::vector<unsigned char> host;
    CUdeviceptr device = 0;
    CUarray array = nullptr;

    Operand(CUmemorytype kind, Layout l, const std::vector<unsigned char>& contents) : type(kind), layout(l) {
        const std::size_t bytes = l.pitch * l.rows * l.slices;
        if (kind == CU_MEMORYTYPE_ARRAY) {
            array = newArray(l.pitch / 8, l.rows, l.slices > 1 ? l.slices : 0, CU_AD_FORMAT_FLOAT, 2);
            CUDA_MEMCPY3D fill{};
            fill.srcMemoryType = CU_MEMORYTYPE_HOST;
            fill.srcHost = contents.data();
            fill.srcPitch = l.pitch;
            fill.srcHeight = l.rows;
            fill.dstMemoryType = CU_MEMORYTYPE_ARRAY;
            fill.dstArray = array;
            fill.WidthInBytes = l.pitch;
            fill.Height = l.rows;
            fill.Depth = l.slices;
            EXPECT_EQ(cuMemcpy3D(&fill), CUDA_SUCCESS);
        } else if (kind == CU_MEMORYTYPE_HOST) {
            host = contents;
        } else {
            EXPECT_EQ(kind == CU_MEMORYTYPE_UNIFIED ? cuMemAllocManaged(&device, bytes, CU_MEM_ATTACH_GLOBAL)
                                                    : cuMemAlloc(&device, bytes),
                      CUDA_SUCCESS);
            EXPECT_EQ(cuMemcpyHtoD(device, contents.data(), bytes), CUDA_SUCCESS);
        }
    }
    ~Operand() {
        if (array != nullptr)
            cuArrayDestroy(array);
        if (device != 0)
            cuMemFree(device);
    }
    std::vector<unsigned char> contents() {
        std::vector<unsigned char> out(layout.pitch * layout.rows * layout.slices);
        if (type == CU_MEMORYTYPE_HOST)
            return host;
        if (type != CU_MEMORYTYPE_ARRAY) {
            EXPECT_EQ(cuMemcpyDtoH(out.data(), device, out.size()), CUDA_SUCCESS);
            return out;
        }
        EXPECT_EQ(cuMemcpyAtoH(out.data(), array, 0, out.size()), CUDA_SUCCESS);
        return out;
    }
};

CUDA_MEMCPY3D copyOf(Operand& src, Box from, Operand& dst, Box to, std::size_t width, std::size_t height,
                     std::size_t depth) {
    CUDA_MEMCPY3D c{};
    c.srcXInBytes = from.x;
    c.srcY = from.y;
    c.srcZ = from.z;
    c.srcMemoryType = src.type;
    c.srcHost = src.host.data();
    c.srcDevice = src.device;
    c.srcArray = src.array;
    c.srcPitch = src.layout.pitch;
    c.srcHeight = src.layout.rows;
    c.dstXInBytes = to.x;
    c.dstY = to.y;
    c.dstZ = to.z;
    c.dstMemoryType = dst.type;
    c.dstHost = dst.host.data();
    c.dstDevice = dst.device;
    c.dstArray = dst.array;
    c.dstPitch = dst.layout.pitch;
    c.dstHeight = dst.layout.rows;
    c.WidthInBytes = width;
    c.Height = height;
    c.Depth = depth;
    return c;
}

CUDA_MEMCPY2D copy2DOf(const CUDA_MEMCPY3D& c) {
    return CUDA_MEMCPY2D{c.srcXInBytes, c.srcY,     c.srcMemoryType, c.srcHost,      c.srcDevice, c.srcArray,
                         c.srcPitch,    c.dstXInBytes, c.dstY,       c.dstMemoryType, c.dstHost,   c.dstDevice,
                         c.dstArray,    c.dstPitch,    c.WidthInBytes, c.Height};
}

TEST_F(DriverObjects, TwoAndThreeDimensionalCopiesTakeEveryKindOfOperand) {
    const CUmemorytype H = CU_MEMORYTYPE_HOST, D = CU_MEMORYTYPE_DEVICE, U = CU_MEMORYTYPE_UNIFIED,
                        A = CU_MEMORYTYPE_ARRAY;
    const struct {
        CUmemorytype src, dst;
        bool threeD;
    } cases[] = {{H, A, false}, {A, H, false}, {A, D, false}, {D, A, false}, {A, A, false}, {H, D, false},
                 {U, H, false}, {D, U, false}, {H, A, true},  {A, D, true},  {A, A, true},  {U, A, true}};
    const Layout srcLayout{64, 9, 3}, dstLayout{96, 7, 4};  // pitches that are whole float2 elements
    const Box from{16, 2, 1}, to{24, 3, 2};
    const std::size_t width = 40, height = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.src << " to " << c.dst << (c.threeD ? " in 3-D" : " in 2-D"));
        const std::size_t depth = c.threeD ? 2 : 1;
        const Box from2 = c.threeD ? from : Box{from.x, from.y, 0};
        const Box to2 = c.threeD ? to : Box{to.x, to.y, 0};
        const auto srcBytes = pattern(srcLayout.pitch * srcLayout.rows * srcLayout.slices);
        const std::vector<unsigned char> dstBytes(dstLayout.pitch * dstLayout.rows * dstLayout.slices, 0xEE);
        Operand src(c.src, srcLayout, srcBytes);
        Operand dst(c.dst, dstLayout, dstBytes);
        const CUDA_MEMCPY3D copy = copyOf(src, from2, dst, to2, width, height, depth);
        if (c.threeD) {
            ASSERT_EQ(cuMemcpy3D(&copy), CUDA_SUCCESS);
        } else {
            const CUDA_MEMCPY2D copy2 = copy2DOf(copy);
            ASSERT_EQ(cuMemcpy2D(&copy2), CUDA_SUCCESS);
        }
        EXPECT_EQ(dst.contents(), movedByLoops(srcBytes, srcLayout, from2, dstLayout, to2, width, height, depth,
                                               dstBytes));
    }
}

TEST_F(DriverObjects, CopiesThatDoNotFitTheirOperandsAreRefused) {
    const Layout layout{64, 8, 1};
    Operand host(CU_MEMORYTYPE_HOST, layout, pattern(512));
    Operand array(CU_MEMORYTYPE_ARRAY, layout, pattern(512));
    const struct {
        const char* what;
        Box to;
        std::size_t width, height;
        CUresult expected;
    } cases[] = {
        {"a row beyond the array's", {0, 0, 0}, 72, 1, CUDA_ERROR_INVALID_VALUE},
        {"rows beyond the array's", {0, 5, 0}, 8, 4, CUDA_ERROR_INVALID_VALUE},
        {"an x within an element", {4, 0, 0}, 8, 1, CUDA_ERROR_INVALID_VALUE},
        {"a width of part of an element", {0, 0, 0}, 12, 1, CUDA_ERROR_INVALID_VALUE},
        {"nothing", {0, 0, 0}, 0, 3, CUDA_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CUDA_MEMCPY2D copy = copy2DOf(copyOf(host, {0, 0, 0}, array, c.to, c.width, c.height, 1));
        EXPECT_EQ(cuMemcpy2D(&copy), c.expected);
    }
    CUDA_MEMCPY2D unknownType = copy2DOf(copyOf(host, {0, 0, 0}, array, {0, 0, 0}, 8, 1, 1));
    unknownType.srcMemoryType = static_cast<CUmemorytype>(0x7f);
    EXPECT_EQ(cuMemcpy2D(&unknownType), CUDA_ERROR_INVALID_VALUE);
    CUDA_MEMCPY3D level = copyOf(host, {0, 0, 0}, array, {0, 0, 0}, 8, 1, 1);
    level.dstLOD = 1;
    EXPECT_EQ(cuMemcpy3D(&level), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemcpy2D(nullptr), CUDA_ERROR_INVALID_VALUE);
}

// On a capturing stream, an asynchronous copy becomes a node of the graph, which copies when the
// graph is launched.
TEST_F(DriverObjects, AnAsynchronousCopyIsCapturedAsANode) {
    const Layout layout{64, 4, 1};
    const auto source = pattern(256);
    Operand host(CU_MEMORYTYPE_HOST, layout, source);
    Operand array(CU_MEMORYTYPE_ARRAY, layout, std::vector<unsigned char>(256, 0));
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    const CUDA_MEMCPY2D copy = copy2DOf(copyOf(host, {0, 0, 0}, array, {0, 0, 0}, 64, 4, 1));
    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cuMemcpy2DAsync(&copy, stream), CUDA_SUCCESS);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream, &graph), cudaSuccess);
    EXPECT_EQ(array.contents(), std::vector<unsigned char>(256, 0)) << "captured, not copied";
    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream), cudaSuccess);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(array.contents(), source);
    cudaGraphExecDestroy(exec);
    cudaGraphDestroy(graph);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
}

// The linear forms run on from row to row of the array.
TEST_F(DriverObjects, LinearCopiesRunOnFromRowToRow) {
    const std::size_t rowBytes = 16 * 4, rows = 6, bytes = rowBytes * rows;
    CUarray a = newArray(16, rows, 0, CU_AD_FORMAT_SIGNED_INT32, 1);
    CUarray b = newArray(16, rows, 0, CU_AD_FORMAT_SIGNED_INT32, 1);
    const auto source = pattern(bytes);
    std::vector<unsigned char> expected(bytes, 0);
    const std::vector<unsigned char> zeros(bytes, 0);
    ASSERT_EQ(cuMemcpyHtoA(a, 0, zeros.data(), bytes), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyHtoA(b, 0, zeros.data(), bytes), CUDA_SUCCESS);
    // 100 bytes from byte 40 of row 1 of a, across rows 1 and 2.
    ASSERT_EQ(cuMemcpyHtoA(a, rowBytes + 40, source.data(), 100), CUDA_SUCCESS);
    std::memcpy(&expected[rowBytes + 40], source.data(), 100);
    CUdeviceptr device = 0;
    ASSERT_EQ(cuMemAlloc(&device, bytes), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyAtoD(device, a, 0, bytes), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyDtoA(b, 8, device, bytes - 8), CUDA_SUCCESS);  // shifted by 8 bytes
    std::vector<unsigned char> shifted(bytes, 0);
    std::memcpy(&shifted[8], expected.data(), bytes - 8);
    CUarray c = newArray(16, rows, 0, CU_AD_FORMAT_SIGNED_INT32, 1);
    ASSERT_EQ(cuMemcpyAtoA(c, 0, b, 0, bytes), CUDA_SUCCESS);
    std::vector<unsigned char> back(bytes);
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    ASSERT_EQ(cuMemcpyAtoHAsync(back.data(), c, 0, bytes, stream), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(back, shifted);
    EXPECT_EQ(cuMemcpyHtoAAsync(a, bytes - 4, source.data(), 8, stream), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuMemcpyAtoH(back.data(), a, bytes, 1), CUDA_ERROR_INVALID_VALUE);
    for (CUarray array : {a, b, c})
        EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
    EXPECT_EQ(cuMemcpyAtoH(back.data(), a, 0, 4), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuMemFree(device), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
}

// ---- Texture and surface objects

__global__ void fetch2D(CUtexObject texture, const float2* at, float* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        out[i] = tex2D<float>(texture, at[i].x, at[i].y);
}

__global__ void fetchIntegers(CUtexObject texture, int* out) {
    out[threadIdx.x] = tex1Dfetch<int>(texture, threadIdx.x);
}

CUDA_RESOURCE_DESC arrayResource(CUarray array) {
    CUDA_RESOURCE_DESC resource{};
    resource.resType = CU_RESOURCE_TYPE_ARRAY;
    resource.res.array.hArray = array;
    return resource;
}

CUDA_TEXTURE_DESC textureDesc(CUaddress_mode mode, CUfilter_mode filter, unsigned flags) {
    CUDA_TEXTURE_DESC desc{};
    desc.addressMode[0] = desc.addressMode[1] = desc.addressMode[2] = mode;
    desc.filterMode = filter;
    desc.flags = flags;
    return desc;
}

std::vector<float> fetched(CUtexObject texture, const std::vector<float2>& at) {
    float2* where = nullptr;
    float* out = nullptr;
    EXPECT_EQ(cudaMallocManaged(&where, at.size() * sizeof(float2)), cudaSuccess);
    EXPECT_EQ(cudaMallocManaged(&out, at.size() * sizeof(float)), cudaSuccess);
    std::memcpy(where, at.data(), at.size() * sizeof(float2));
    fetch2D<<<1, unsigned(at.size())>>>(texture, where, out, int(at.size()));
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> values(out, out + at.size());
    cudaFree(where);
    cudaFree(out);
    return values;
}

// An image of 8 by 4 bytes, value 10 * y + x, fetched at texel centres and beyond the edges: the
// driver reads 8-bit integers as normalised floats unless CU_TRSF_READ_AS_INTEGER.
TEST_F(DriverObjects, TextureObjectsFetchAsTheDriversDescriptionSays) {
    const int width = 8, height = 4;
    std::vector<unsigned char> image(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[y * width + x] = static_cast<unsigned char>(10 * y + x);
    CUarray array = newArray(width, height, 0, CU_AD_FORMAT_UNSIGNED_INT8, 1);
    ASSERT_EQ(cuMemcpyHtoA(array, 0, image.data(), image.size()), CUDA_SUCCESS);
    const auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    const auto clamp = [](int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; };
    const auto texel = [&](int x, int y, CUaddress_mode mode) {
        if (mode == CU_TR_ADDRESS_MODE_BORDER && (x < 0 || x >= width || y < 0 || y >= height))
            return 0.0f;
        const bool wraps = mode == CU_TR_ADDRESS_MODE_WRAP;
        return float(image[(wraps ? wrap(y, height) : clamp(y, height)) * width +
                           (wraps ? wrap(x, width) : clamp(x, width))]);
    };
    const int points[][2] = {{0, 0}, {7, 3}, {3, 2}, {-2, 1}, {9, -1}, {12, 6}};
    const struct {
        CUaddress_mode mode;
        unsigned flags;
    } cases[] = {
        {CU_TR_ADDRESS_MODE_CLAMP, 0},
        {CU_TR_ADDRESS_MODE_BORDER, 0},
        {CU_TR_ADDRESS_MODE_WRAP, CU_TRSF_NORMALIZED_COORDINATES},
        {CU_TR_ADDRESS_MODE_CLAMP, CU_TRSF_NORMALIZED_COORDINATES},
    };
    const CUDA_RESOURCE_DESC resource = arrayResource(array);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " flags " << c.flags);
        const CUDA_TEXTURE_DESC desc = textureDesc(c.mode, CU_TR_FILTER_MODE_POINT, c.flags);
        CUtexObject texture = 0;
        ASSERT_EQ(cuTexObjectCreate(&texture, &resource, &desc, nullptr), CUDA_SUCCESS);
        const bool normalized = (c.flags & CU_TRSF_NORMALIZED_COORDINATES) != 0;
        std::vector<float2> at;
        std::vector<float> expected;
        for (const auto& p : points) {
            const float x = p[0] + 0.5f, y = p[1] + 0.5f;
            at.push_back(normalized ? make_float2(x / width, y / height) : make_float2(x, y));
            expected.push_back(texel(p[0], p[1], c.mode) / 255.0f);
        }
        EXPECT_EQ(fetched(texture, at), expected);
        CUDA_TEXTURE_DESC back;
        ASSERT_EQ(cuTexObjectGetTextureDesc(&back, texture), CUDA_SUCCESS);
        EXPECT_EQ(back.flags, c.flags);
        EXPECT_EQ(back.addressMode[1], c.mode);
        CUDA_RESOURCE_DESC resourceBack;
        ASSERT_EQ(cuTexObjectGetResourceDesc(&resourceBack, texture), CUDA_SUCCESS);
        EXPECT_EQ(resourceBack.res.array.hArray, array);
        EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_SUCCESS);
    }
    // Linear filtering halfway between texels (a weight of 128/256) averages them.
    const CUDA_TEXTURE_DESC linear = textureDesc(CU_TR_ADDRESS_MODE_CLAMP, CU_TR_FILTER_MODE_LINEAR, 0);
    CUtexObject texture = 0;
    ASSERT_EQ(cuTexObjectCreate(&texture, &resource, &linear, nullptr), CUDA_SUCCESS);
    const std::vector<float> halfway = fetched(texture, {make_float2(3.0f, 1.5f), make_float2(2.5f, 2.0f)});
    EXPECT_NEAR(halfway[0], (12 + 13) / 2.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(halfway[1], (12 + 22) / 2.0f / 255.0f, 1e-6f);
    EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_SUCCESS);
    EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
}

TEST_F(DriverObjects, IntegersAreReadAsTheyAreWhenAskedOrWhenOf32Bits) {
    int* values = nullptr;
    int* out = nullptr;
    ASSERT_EQ(cudaMallocManaged(&values, 8 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&out, 8 * sizeof(int)), cudaSuccess);
    for (int i = 0; i < 8; ++i)
        values[i] = 1000 * i - 3000;
    CUDA_RESOURCE_DESC resource{};
    resource.resType = CU_RESOURCE_TYPE_LINEAR;
    resource.res.linear.devPtr = deviceAddress(values);
    resource.res.linear.format = CU_AD_FORMAT_SIGNED_INT32;
    resource.res.linear.numChannels = 1;
    resource.res.linear.sizeInBytes = 8 * sizeof(int);
    for (unsigned flags : {0u, unsigned(CU_TRSF_READ_AS_INTEGER)}) {
        const CUDA_TEXTURE_DESC desc = textureDesc(CU_TR_ADDRESS_MODE_CLAMP, CU_TR_FILTER_MODE_POINT, flags);
        CUtexObject texture = 0;
        ASSERT_EQ(cuTexObjectCreate(&texture, &resource, &desc, nullptr), CUDA_SUCCESS);
        fetchIntegers<<<1, 8>>>(texture, out);
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        EXPECT_EQ(std::vector<int>(out, out + 8), std::vector<int>(values, values + 8));
        CUDA_RESOURCE_DESC back;
        ASSERT_EQ(cuTexObjectGetResourceDesc(&back, texture), CUDA_SUCCESS);
        EXPECT_EQ(std::memcmp(&back.res.linear, &resource.res.linear, sizeof back.res.linear), 0);
        EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_SUCCESS);
    }
    // Linear filtering needs floats: integers read as integers are refused.
    CUarray bytes = newArray(4, 4, 0, CU_AD_FORMAT_UNSIGNED_INT8, 1);
    const CUDA_RESOURCE_DESC ofArray = arrayResource(bytes);
    const CUDA_TEXTURE_DESC linearIntegers =
        textureDesc(CU_TR_ADDRESS_MODE_CLAMP, CU_TR_FILTER_MODE_LINEAR, CU_TRSF_READ_AS_INTEGER);
    CUtexObject texture = 0;
    EXPECT_EQ(cuTexObjectCreate(&texture, &ofArray, &linearIntegers, nullptr), CUDA_ERROR_INVALID_VALUE);
    const CUDA_TEXTURE_DESC point = textureDesc(CU_TR_ADDRESS_MODE_CLAMP, CU_TR_FILTER_MODE_POINT, 0);
    CUDA_RESOURCE_VIEW_DESC view{};
    view.format = CU_RES_VIEW_FORMAT_UINT_1X8;
    view.width = view.height = 4;
    EXPECT_EQ(cuTexObjectCreate(&texture, &ofArray, &point, &view), CUDA_ERROR_NOT_SUPPORTED);
    CUDA_RESOURCE_DESC flagged = ofArray;
    flagged.flags = 1;
    EXPECT_EQ(cuTexObjectCreate(&texture, &flagged, &point, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArrayDestroy(bytes), CUDA_SUCCESS);
    EXPECT_EQ(cuTexObjectCreate(&texture, &ofArray, &point, nullptr), CUDA_ERROR_INVALID_HANDLE);
    cudaFree(values);
    cudaFree(out);
}

__global__ void writeCoordinates(CUsurfObject surface, int width, int height) {
    const int x = threadIdx.x, y = threadIdx.y;
    if (x < width && y < height)
        surf2Dwrite(short2{short(x), short(-y)}, surface, x * int(sizeof(short2)), y);
}

TEST_F(DriverObjects, SurfaceObjectsWriteTheirArrays) {
    const int width = 5, height = 3;
    CUarray array = newArray(width, height, 0, CU_AD_FORMAT_SIGNED_INT16, 2, CUDA_ARRAY3D_SURFACE_LDST);
    const CUDA_RESOURCE_DESC resource = arrayResource(array);
    CUsurfObject surface = 0;
    ASSERT_EQ(cuSurfObjectCreate(&surface, &resource), CUDA_SUCCESS);
    writeCoordinates<<<1, dim3(8, 4)>>>(surface, width, height);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<short2> written(width * height);
    ASSERT_EQ(cuMemcpyAtoH(written.data(), array, 0, written.size() * sizeof(short2)), CUDA_SUCCESS);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(written[y * width + x].x, x);
            EXPECT_EQ(written[y * width + x].y, -y);
        }
    CUDA_RESOURCE_DESC back;
    ASSERT_EQ(cuSurfObjectGetResourceDesc(&back, surface), CUDA_SUCCESS);
    EXPECT_EQ(back.res.array.hArray, array);
    EXPECT_EQ(cuSurfObjectDestroy(surface), CUDA_SUCCESS);
    CUarray plain = newArray(width, height, 0, CU_AD_FORMAT_SIGNED_INT16, 2);
    const CUDA_RESOURCE_DESC ofPlain = arrayResource(plain);
    EXPECT_EQ(cuSurfObjectCreate(&surface, &ofPlain), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuArrayDestroy(plain), CUDA_SUCCESS);
    EXPECT_EQ(cuArrayDestroy(array), CUDA_SUCCESS);
}

// CUDA 12 removed texture references; their calls remain declared, deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST_F(DriverObjects, TextureReferencesAreRefusedWithOneLineEach) {
    CUtexref reference = nullptr;
    CUarray array = nullptr;
    unsigned flags = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cuTexRefCreate(&reference), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuTexRefSetArray(reference, array, CU_TRSA_OVERRIDE_FORMAT), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuTexRefGetFlags(&flags, reference), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuSurfRefGetArray(&array, nullptr), CUDA_ERROR_NOT_SUPPORTED);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("ERROR: cuTexRefCreate: texture and surface references were removed in CUDA 12"), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 4) << said;
}
#pragma GCC diagnostic pop

// ---- Memory pools and stream-ordered allocation

__global__ void fillWithIndex(int* data, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        data[i] = i;
}

TEST_F(DriverObjects, PoolsAreTheRuntimesAndAllocateInStreamOrder) {
    CUmemoryPool runtimeDefault = nullptr, driverDefault = nullptr, current = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&runtimeDefault, 0), cudaSuccess);
    ASSERT_EQ(cuDeviceGetDefaultMemPool(&driverDefault, 0), CUDA_SUCCESS);
    EXPECT_EQ(driverDefault, runtimeDefault);
    EXPECT_EQ(cuDeviceGetDefaultMemPool(&driverDefault, 1), CUDA_ERROR_INVALID_DEVICE);
    CUmemPoolProps props{};
    props.allocType = CU_MEM_ALLOCATION_TYPE_PINNED;
    props.location = CUmemLocation{CU_MEM_LOCATION_TYPE_DEVICE, 0};
    CUmemoryPool pool = nullptr;
    ASSERT_EQ(cuMemPoolCreate(&pool, &props), CUDA_SUCCESS);
    ASSERT_EQ(cuDeviceSetMemPool(0, pool), CUDA_SUCCESS);
    ASSERT_EQ(cuDeviceGetMemPool(&current, 0), CUDA_SUCCESS);
    EXPECT_EQ(current, pool);
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    const int n = 1000;
    CUdeviceptr data = 0;
    ASSERT_EQ(cuMemAllocAsync(&data, n * sizeof(int), stream), CUDA_SUCCESS);
    std::uint64_t used = 0;
    ASSERT_EQ(cuMemPoolGetAttribute(pool, CU_MEMPOOL_ATTR_USED_MEM_CURRENT, &used), CUDA_SUCCESS);
    EXPECT_GE(used, n * sizeof(int)) << "the device's current pool serves cuMemAllocAsync";
    fillWithIndex<<<(n + 127) / 128, 128, 0, stream>>>(reinterpret_cast<int*>(data), n);
    std::vector<int> back(n);
    ASSERT_EQ(cuMemcpyDtoHAsync(back.data(), data, n * sizeof(int), stream), CUDA_SUCCESS);
    ASSERT_EQ(cuMemFreeAsync(data, stream), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(back[i], i);
    CUdeviceptr fromPool = 0;
    ASSERT_EQ(cuMemAllocFromPoolAsync(&fromPool, 256, driverDefault, stream), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFreeAsync(fromPool, stream), CUDA_SUCCESS);
    std::uint64_t threshold = 1 << 20;
    ASSERT_EQ(cuMemPoolSetAttribute(pool, CU_MEMPOOL_ATTR_RELEASE_THRESHOLD, &threshold), CUDA_SUCCESS);
    threshold = 0;
    ASSERT_EQ(cuMemPoolGetAttribute(pool, CU_MEMPOOL_ATTR_RELEASE_THRESHOLD, &threshold), CUDA_SUCCESS);
    EXPECT_EQ(threshold, 1u << 20);
    EXPECT_EQ(cuMemPoolTrimTo(pool, 0), CUDA_SUCCESS);
    const CUmemAccessDesc access{{CU_MEM_LOCATION_TYPE_DEVICE, 0}, CU_MEM_ACCESS_FLAGS_PROT_READWRITE};
    EXPECT_EQ(cuMemPoolSetAccess(pool, &access, 1), CUDA_SUCCESS);
    CUmemAccess_flags flags = CU_MEM_ACCESS_FLAGS_PROT_NONE;
    CUmemLocation device{CU_MEM_LOCATION_TYPE_DEVICE, 0};
    ASSERT_EQ(cuMemPoolGetAccess(&flags, pool, &device), CUDA_SUCCESS);
    EXPECT_EQ(flags, CU_MEM_ACCESS_FLAGS_PROT_READWRITE);
    // CUDA 13's pools of a location: the device's pinned memory has the device's pools.
    CUmemoryPool ofLocation = nullptr;
    ASSERT_EQ(cuMemGetMemPool(&ofLocation, &device, CU_MEM_ALLOCATION_TYPE_PINNED), CUDA_SUCCESS);
    EXPECT_EQ(ofLocation, pool);
    ASSERT_EQ(cuMemSetMemPool(&device, CU_MEM_ALLOCATION_TYPE_PINNED, driverDefault), CUDA_SUCCESS);
    ASSERT_EQ(cuMemGetDefaultMemPool(&ofLocation, &device, CU_MEM_ALLOCATION_TYPE_PINNED), CUDA_SUCCESS);
    EXPECT_EQ(ofLocation, driverDefault);
    ASSERT_EQ(cuDeviceGetMemPool(&current, 0), CUDA_SUCCESS);
    EXPECT_EQ(current, driverDefault);
    CUmemLocation host{CU_MEM_LOCATION_TYPE_HOST, 0};
    EXPECT_EQ(cuMemGetDefaultMemPool(&ofLocation, &host, CU_MEM_ALLOCATION_TYPE_PINNED), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(cuMemGetMemPool(&ofLocation, &device, CU_MEM_ALLOCATION_TYPE_MANAGED), CUDA_ERROR_NOT_SUPPORTED);
    CUmemLocation otherDevice{CU_MEM_LOCATION_TYPE_DEVICE, 1};
    EXPECT_EQ(cuMemGetMemPool(&ofLocation, &otherDevice, CU_MEM_ALLOCATION_TYPE_PINNED), CUDA_ERROR_INVALID_DEVICE);
    EXPECT_EQ(cuMemPoolDestroy(pool), CUDA_SUCCESS);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
}

// ---- Launches of a kernel's CUfunction

struct Mixed {
    char c;
    double d;
};

// Parameters of 1, 8, 16 and 8 bytes, whose packed buffer has gaps: offsets 0, 8, 16, 32.
__global__ void scaleAndShift(char first, double scale, Mixed shift, int* out, int n) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n)
        out[i] = int(i * scale + shift.d) + first + shift.c;
}

std::vector<int> scaledByLoops(int n, char first, double scale, Mixed shift) {
    std::vector<int> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = int(i * scale + shift.d) + first + shift.c;
    return out;
}

CUfunction functionOf(void (*kernel)(char, double, Mixed, int*, int)) {
    cudaFunction_t function = nullptr;
    EXPECT_EQ(cudaGetFuncBySymbol(&function, kernel), cudaSuccess);
    return function;
}

TEST_F(DriverObjects, ALaunchTakesItsArgumentsByPointerOrPackedInOneBuffer) {
    const CUfunction f = functionOf(scaleAndShift);
    const int n = 300;
    int* out = nullptr;
    ASSERT_EQ(cudaMallocManaged(&out, n * sizeof(int)), cudaSuccess);
    char first = 3;
    double scale = 1.5;
    Mixed shift{-1, 0.25};
    int count = n;
    void* params[] = {&first, &scale, &shift, &out, &count};
    ASSERT_EQ(cuLaunchKernel(f, 3, 1, 1, 128, 1, 1, 0, nullptr, params, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(std::vector<int>(out, out + n), scaledByLoops(n, first, scale, shift));

    const size_t expectedOffsets[] = {0, 8, 16, 32, 40};
    const size_t expectedSizes[] = {1, 8, 16, 8, 4};
    unsigned char buffer[48] = {};
    for (size_t i = 0; i < 5; ++i) {
        size_t offset = 0, size = 0;
        ASSERT_EQ(cuFuncGetParamInfo(f, i, &offset, &size), CUDA_SUCCESS);
        EXPECT_EQ(offset, expectedOffsets[i]);
        EXPECT_EQ(size, expectedSizes[i]);
        std::memcpy(buffer + offset, params[i], size);
    }
    EXPECT_EQ(cuFuncGetParamInfo(f, 5, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    scale = -2.0;
    std::memcpy(buffer + 8, &scale, sizeof scale);
    size_t bufferSize = sizeof buffer;
    void* extra[] = {CU_LAUNCH_PARAM_BUFFER_POINTER, buffer, CU_LAUNCH_PARAM_BUFFER_SIZE, &bufferSize,
                     CU_LAUNCH_PARAM_END};
    ASSERT_EQ(cuLaunchKernel(f, 3, 1, 1, 128, 1, 1, 0, nullptr, nullptr, extra), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    EXPECT_EQ(std::vector<int>(out, out + n), scaledByLoops(n, first, scale, shift));

    bufferSize = 40;  // short of the last parameter
    EXPECT_EQ(cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, extra), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, params, extra), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuLaunchKernel(f, 1, 1, 1, 2048, 1, 1, 0, nullptr, params, nullptr), CUDA_ERROR_INVALID_VALUE);
    const CUfunction unknown = reinterpret_cast<CUfunction>(&fillWithIndex);  // never named by a typed call
    EXPECT_EQ(cuLaunchKernel(unknown, 1, 1, 1, 1, 1, 1, 0, nullptr, params, nullptr), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuLaunchKernel(nullptr, 1, 1, 1, 1, 1, 1, 0, nullptr, params, nullptr), CUDA_ERROR_INVALID_HANDLE);
    cudaFunction_t none = nullptr;
    EXPECT_EQ(cudaGetFuncBySymbol(&none, reinterpret_cast<const void*>(&fillWithIndex)),
              cudaErrorInvalidDeviceFunction);
    cudaGetLastError();
    cudaFree(out);
}

// What cudaFuncGetAttributes and the occupancy calls answer for the kernel, the driver answers for
// its CUfunction.
TEST_F(DriverObjects, AKernelsAttributesAndOccupancyAreTheRuntimes) {
    const CUfunction f = functionOf(scaleAndShift);
    ASSERT_EQ(cuFuncSetAttribute(f, CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES, 64 * 1024), CUDA_SUCCESS);
    cudaFuncAttributes attributes;
    ASSERT_EQ(cudaFuncGetAttributes(&attributes, scaleAndShift), cudaSuccess);
    const struct {
        CUfunction_attribute attribute;
        int expected;
    } cases[] = {
        {CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, attributes.maxThreadsPerBlock},
        {CU_FUNC_ATTRIBUTE_PTX_VERSION, attributes.ptxVersion},
        {CU_FUNC_ATTRIBUTE_BINARY_VERSION, attributes.binaryVersion},
        {CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES, 64 * 1024},
        {CU_FUNC_ATTRIBUTE_PREFERRED_SHARED_MEMORY_CARVEOUT, attributes.preferredShmemCarveout},
        {CU_FUNC_ATTRIBUTE_CLUSTER_SIZE_MUST_BE_SET, 0},
    };
    for (const auto& c : cases) {
        int value = -7;
        ASSERT_EQ(cuFuncGetAttribute(&value, c.attribute, f), CUDA_SUCCESS) << c.attribute;
        EXPECT_EQ(value, c.expected) << c.attribute;
    }
    int value = 0;
    EXPECT_EQ(cuFuncGetAttribute(&value, CU_FUNC_ATTRIBUTE_MAX, f), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuFuncSetCacheConfig(f, CU_FUNC_CACHE_PREFER_SHARED), CUDA_SUCCESS);
    EXPECT_EQ(cuFuncSetSharedMemConfig(f, CU_SHARED_MEM_CONFIG_EIGHT_BYTE_BANK_SIZE), CUDA_SUCCESS);
    EXPECT_EQ(cuFuncSetSharedMemConfig(f, CUsharedconfig(3)), CUDA_ERROR_INVALID_VALUE);
    CUfunctionLoadingState state = CU_FUNCTION_LOADING_STATE_UNLOADED;
    EXPECT_EQ(cuFuncIsLoaded(&state, f), CUDA_SUCCESS);
    EXPECT_EQ(state, CU_FUNCTION_LOADING_STATE_LOADED);
    EXPECT_EQ(cuFuncLoad(f), CUDA_SUCCESS);

    for (int blockSize : {32, 256, 1024}) {
        int runtimeBlocks = -1, driverBlocks = -2;
        ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&runtimeBlocks, scaleAndShift, blockSize, 4096),
                  cudaSuccess);
        ASSERT_EQ(cuOccupancyMaxActiveBlocksPerMultiprocessor(&driverBlocks, f, blockSize, 4096), CUDA_SUCCESS);
        EXPECT_EQ(driverBlocks, runtimeBlocks) << blockSize;
    }
    // The block size that a function of the size gives its shared memory for, as the runtime's
    // template with the same function.
    const auto sharedBytes = [](int blockSize) { return size_t(blockSize) * 48; };
    int runtimeGrid = 0, runtimeBlock = 0, driverGrid = 0, driverBlock = 0;
    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&runtimeGrid, &runtimeBlock, scaleAndShift, sharedBytes),
              cudaSuccess);
    ASSERT_EQ(cuOccupancyMaxPotentialBlockSize(&driverGrid, &driverBlock, f, +sharedBytes, 0, 0), CUDA_SUCCESS);
    EXPECT_EQ(driverBlock, runtimeBlock);
    EXPECT_EQ(driverGrid, runtimeGrid);
    size_t available = 0;
    ASSERT_EQ(cuOccupancyAvailableDynamicSMemPerBlock(&available, f, 2, 256), CUDA_SUCCESS);
    EXPECT_GT(available, 0u);
    const CUfunction unknown = reinterpret_cast<CUfunction>(&fillWithIndex);
    EXPECT_EQ(cuOccupancyMaxActiveBlocksPerMultiprocessor(&value, unknown, 32, 0), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuFuncGetAttribute(&value, CU_FUNC_ATTRIBUTE_NUM_REGS, unknown), CUDA_ERROR_INVALID_HANDLE);
}

__global__ void sumAcrossTheGrid(int* total) {
    atomicAdd(total, 1);
    cooperative_groups::this_grid().sync();
    if (blockIdx.x == 0 && threadIdx.x == 0)
        *total *= 10;  // after every block has added
}

void recordCall(void* calls) { ++*static_cast<int*>(calls); }

TEST_F(DriverObjects, CooperativeLaunchesAndHostFunctionsRunInStreamOrder) {
    cudaFunction_t f = nullptr;
    ASSERT_EQ(cudaGetFuncBySymbol(&f, sumAcrossTheGrid), cudaSuccess);
    int* total = nullptr;
    ASSERT_EQ(cudaMallocManaged(&total, sizeof(int)), cudaSuccess);
    *total = 0;
    void* params[] = {&total};
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_DEFAULT), CUDA_SUCCESS);
    ASSERT_EQ(cuLaunchCooperativeKernel(f, 2, 1, 1, 64, 1, 1, 0, stream, params), CUDA_SUCCESS);
    int calls = 0;
    ASSERT_EQ(cuLaunchHostFunc(stream, recordCall, &calls), CUDA_SUCCESS);
    ASSERT_EQ(cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(*total, 2 * 64 * 10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cuLaunchHostFunc(stream, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    cudaFree(total);
}

// ---- Interprocess handles: the runtime's bytes; only another process may open them.

TEST_F(DriverObjects, InterprocessHandlesAreTheRuntimes) {
    CUdeviceptr memory = 0;
    ASSERT_EQ(cuMemAlloc(&memory, 256), CUDA_SUCCESS);
    CUipcMemHandle driverHandle;
    cudaIpcMemHandle_t runtimeHandle;
    ASSERT_EQ(cuIpcGetMemHandle(&driverHandle, memory), CUDA_SUCCESS);
    ASSERT_EQ(cudaIpcGetMemHandle(&runtimeHandle, reinterpret_cast<void*>(memory)), cudaSuccess);
    EXPECT_EQ(std::memcmp(&driverHandle, &runtimeHandle, sizeof driverHandle), 0);
    CUdeviceptr opened = 1;
    EXPECT_EQ(cuIpcOpenMemHandle(&opened, driverHandle, CU_IPC_MEM_LAZY_ENABLE_PEER_ACCESS),
              CUresult(cudaIpcOpenMemHandle(reinterpret_cast<void**>(&opened), runtimeHandle, 1)));
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(cuIpcGetMemHandle(&driverHandle, memory + (1ull << 40)), CUDA_ERROR_INVALID_VALUE);
    CUevent event = nullptr;
    ASSERT_EQ(cuEventCreate(&event, CU_EVENT_INTERPROCESS | CU_EVENT_DISABLE_TIMING), CUDA_SUCCESS);
    CUipcEventHandle eventHandle;
    ASSERT_EQ(cuIpcGetEventHandle(&eventHandle, event), CUDA_SUCCESS);
    CUevent openedEvent = nullptr;
    EXPECT_NE(cuIpcOpenEventHandle(&openedEvent, eventHandle), CUDA_SUCCESS);
    EXPECT_EQ(cuEventDestroy(event), CUDA_SUCCESS);
    EXPECT_EQ(cuMemFree(memory), CUDA_SUCCESS);
    cudaGetLastError();
}

}  // namespace
