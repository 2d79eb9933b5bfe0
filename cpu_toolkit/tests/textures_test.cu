// Textures and surfaces with CUDA arrays, held against references written from the CUDA
// Programming Guide's appendix "Texture Fetching": addressing, point sampling, linear filtering
// with weights of 8 fractional bits, read modes; copies to and from arrays; surfaces; and the
// codes that misuse gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- Fixtures

template <typename T>
std::vector<T> randomValues(std::size_t count, float low, float high, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> values(low, high);
    std::vector<T> out(count);
    for (T& v : out)
        v = T(values(generator));
    return out;
}

// An array of `extent` filled from `host`, element by element, as cudaMemcpy3D fills one.
template <typename T>
cudaArray_t arrayOf(const std::vector<T>& host, cudaExtent extent, unsigned flags = 0,
                    cudaChannelFormatDesc format = cudaCreateChannelDesc<T>()) {
    cudaArray_t array = nullptr;
    EXPECT_EQ(cudaMalloc3DArray(&array, &format, extent, flags), cudaSuccess);
    cudaMemcpy3DParms copy = {};
    copy.srcPtr = make_cudaPitchedPtr(const_cast<T*>(host.data()), extent.width * sizeof(T), extent.width,
                                      extent.height == 0 ? 1 : extent.height);
    copy.dstArray = array;
    copy.extent = make_cudaExtent(extent.width, extent.height == 0 ? 1 : extent.height,
                                  extent.depth == 0 ? 1 : extent.depth);
    copy.kind = cudaMemcpyHostToDevice;
    EXPECT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
    return array;
}

cudaTextureDesc textureDesc(cudaTextureFilterMode filter, cudaTextureAddressMode mode, bool normalized,
                            cudaTextureReadMode read = cudaReadModeElementType) {
    cudaTextureDesc desc = {};
    desc.addressMode[0] = desc.addressMode[1] = desc.addressMode[2] = mode;
    desc.filterMode = filter;
    desc.readMode = read;
    desc.normalizedCoords = normalized;
    return desc;
}

cudaResourceDesc arrayResource(cudaArray_t array) {
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeArray;
    resource.res.array.array = array;
    return resource;
}

cudaTextureObject_t textureOf(const cudaResourceDesc& resource, const cudaTextureDesc& desc) {
    cudaTextureObject_t texture = 0;
    EXPECT_EQ(cudaCreateTextureObject(&texture, &resource, &desc, nullptr), cudaSuccess);
    return texture;
}

// Where each fetch samples: x, y, z, and a layer (-1: none) or a level.
struct Where {
    float x, y = 0, z = 0;
    float layerOrLevel = -1;
};

enum class Fetch { tex1D, tex2D, tex3D, tex2DLayered, tex2DLod, tex1Dfetch };

template <typename T>
__global__ void fetchAll(cudaTextureObject_t texture, Fetch fetch, const Where* where, T* out, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count)
        return;
    const Where w = where[i];
    switch (fetch) {
    case Fetch::tex1D: out[i] = tex1D<T>(texture, w.x); break;
    case Fetch::tex2D: out[i] = tex2D<T>(texture, w.x, w.y); break;
    case Fetch::tex3D: out[i] = tex3D<T>(texture, w.x, w.y, w.z); break;
    case Fetch::tex2DLayered: out[i] = tex2DLayered<T>(texture, w.x, w.y, int(w.layerOrLevel)); break;
    case Fetch::tex2DLod: out[i] = tex2DLod<T>(texture, w.x, w.y, w.layerOrLevel); break;
    case Fetch::tex1Dfetch: tex1Dfetch(&out[i], texture, int(w.x)); break;
    }
}

// What the kernel's fetches return at each place.
template <typename T>
std::vector<T> fetched(cudaTextureObject_t texture, Fetch fetch, const std::vector<Where>& where) {
    Where* places = nullptr;
    T* out = nullptr;
    EXPECT_EQ(cudaMallocManaged(&places, where.size() * sizeof(Where)), cudaSuccess);
    EXPECT_EQ(cudaMallocManaged(&out, where.size() * sizeof(T)), cudaSuccess);
    std::copy(where.begin(), where.end(), places);
    const int count = int(where.size());
    fetchAll<<<(count + 63) / 64, 64>>>(texture, fetch, places, out, count);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<T> result(out, out + count);
    cudaFree(places);
    cudaFree(out);
    return result;
}

// ---- References, from the guide's formulas

// "the fractional part ... stored in 9-bit fixed point format with 8 bits of fractional value"
float nineBitWeight(float fraction) { return std::round(fraction * 256.0f) / 256.0f; }

// x_B = x - 0.5, i = floor(x_B), alpha = frac(x_B); `weight` keeps alpha as the hardware does,
// or not at all.
struct LinearSplit {
    int i;
    float alpha;
};
LinearSplit linearSplit(float x, const std::function<float(float)>& weight) {
    const float xB = x - 0.5f;
    const float i = std::floor(xB);
    return LinearSplit{int(i), weight(xB - i)};
}

float clampedTexel(const std::vector<float>& texels, int width, int height, int depth, int i, int j, int k) {
    i = std::min(std::max(i, 0), width - 1);
    j = std::min(std::max(j, 0), height - 1);
    k = std::min(std::max(k, 0), depth - 1);
    return texels[(std::size_t(k) * height + j) * width + i];
}

// tex(x) = (1 - alpha) T[i] + alpha T[i+1], and in two and three dimensions the guide's sums of
// (1 - alpha)(1 - beta)T[i, j] + alpha(1 - beta)T[i+1, j] + ..., with clamped addressing.
float linearReference(const std::vector<float>& texels, int width, int height, int depth, Where w, int dimensions,
                      const std::function<float(float)>& weight) {
    const LinearSplit sx = linearSplit(w.x, weight);
    const LinearSplit sy = dimensions > 1 ? linearSplit(w.y, weight) : LinearSplit{0, 0};
    const LinearSplit sz = dimensions > 2 ? linearSplit(w.z, weight) : LinearSplit{0, 0};
    const auto T = [&](int di, int dj, int dk) {
        return clampedTexel(texels, width, height, depth, sx.i + di, sy.i + dj, sz.i + dk);
    };
    const float a = sx.alpha, b = sy.alpha, g = sz.alpha;
    if (dimensions == 1)
        return (1 - a) * T(0, 0, 0) + a * T(1, 0, 0);
    if (dimensions == 2)
        return (1 - a) * (1 - b) * T(0, 0, 0) + a * (1 - b) * T(1, 0, 0) + (1 - a) * b * T(0, 1, 0) +
               a * b * T(1, 1, 0);
    return (1 - a) * (1 - b) * (1 - g) * T(0, 0, 0) + a * (1 - b) * (1 - g) * T(1, 0, 0) +
           (1 - a) * b * (1 - g) * T(0, 1, 0) + a * b * (1 - g) * T(1, 1, 0) + (1 - a) * (1 - b) * g * T(0, 0, 1) +
           a * (1 - b) * g * T(1, 0, 1) + (1 - a) * b * g * T(0, 1, 1) + a * b * g * T(1, 1, 1);
}

// ---- Filtering

TEST(Textures, LinearFilteringWeighsTexelsWithNineBitFixedPointFractionsInOneTwoAndThreeDimensions) {
    struct Case {
        const char* name;
        int width, height, depth, dimensions;
        Fetch fetch;
    } cases[] = {
        {"1-D", 17, 0, 0, 1, Fetch::tex1D},
        {"2-D", 9, 7, 0, 2, Fetch::tex2D},
        {"3-D", 5, 4, 3, 3, Fetch::tex3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = std::max(c.height, 1), depth = std::max(c.depth, 1);
        const std::vector<float> texels = randomValues<float>(std::size_t(c.width) * height * depth, -100, 100, 7);
        const cudaArray_t array = arrayOf(texels, make_cudaExtent(c.width, c.height, c.depth));
        const cudaTextureObject_t texture =
            textureOf(arrayResource(array), textureDesc(cudaFilterModeLinear, cudaAddressModeClamp, false));
        std::vector<Where> where;
        std::mt19937 generator(11);
        std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
        for (int n = 0; n < 400; ++n)
            where.push_back(Where{unit(generator) * c.width, unit(generator) * height, unit(generator) * depth});
        const std::vector<float> got = fetched<float>(texture, c.fetch, where);
        int differFromFullPrecision = 0;
        for (std::size_t n = 0; n < where.size(); ++n) {
            const float expected = linearReference(texels, c.width, height, depth, where[n], c.dimensions, nineBitWeight);
            const float exact = linearReference(texels, c.width, height, depth, where[n], c.dimensions,
                                                [](float f) { return f; });
            EXPECT_EQ(got[n], expected) << "at (" << where[n].x << ", " << where[n].y << ", " << where[n].z << ")";
            differFromFullPrecision += std::fabs(got[n] - exact) > 1e-3f;
        }
        EXPECT_GT(differFromFullPrecision, 100) << "the weights are kept at full precision";
        cudaDestroyTextureObject(texture);
        cudaFreeArray(array);
    }
}

// ---- Addressing and read modes

// Texel `i` of `n` under the guide's address modes, from the coordinate: wrap takes frac(x), mirror
// frac(x) where floor(x) is even and 1 - frac(x) where odd, both of normalised coordinates; clamp
// keeps x within [0, N); border gives -1 outside. Unnormalised, wrap and mirror clamp.
int referenceTexel(float x, int n, cudaTextureAddressMode mode, bool normalized) {
    if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror))
        mode = cudaAddressModeClamp;
    float u = normalized ? x : x / float(n);  // in units of the whole texture
    if (mode == cudaAddressModeWrap)
        u -= std::floor(u);
    if (mode == cudaAddressModeMirror)
        u = int(std::floor(u)) % 2 == 0 ? u - std::floor(u) : 1 - (u - std::floor(u));
    const float texel = std::floor(u * float(n));
    if (mode == cudaAddressModeBorder && (texel < 0 || texel >= float(n)))
        return -1;
    return int(std::min(std::max(texel, 0.0f), float(n - 1)));
}

TEST(Textures, PointSamplingAddressesEveryModeWithAndWithoutNormalisedCoordinatesInEachReadMode) {
    constexpr int width = 5;
    const std::vector<float> floats = {-2.5f, 0.25f, 7.0f, 100.0f, -0.125f};
    const std::vector<unsigned char> bytes = {0, 51, 128, 200, 255};
    const std::vector<int> ints = {-7, 0, 42, 1 << 30, -(1 << 30)};
    const float border[4] = {9, 0, 0, 0};
    struct Format {
        const char* name;
        cudaArray_t array;
        cudaTextureReadMode read;
        std::function<float(int)> value;  // of texel i, as the read gives it
        bool integers;
    } formats[] = {
        {"float elements", arrayOf(floats, make_cudaExtent(width, 0, 0)), cudaReadModeElementType,
         [&](int i) { return floats[i]; }, false},
        {"unsigned char as normalised float", arrayOf(bytes, make_cudaExtent(width, 0, 0)),
         cudaReadModeNormalizedFloat, [&](int i) { return float(bytes[i]) / 255.0f; }, false},
        {"int elements", arrayOf(ints, make_cudaExtent(width, 0, 0)), cudaReadModeElementType,
         [&](int i) { return float(ints[i]); }, true},
    };
    const cudaTextureAddressMode modes[] = {cudaAddressModeWrap, cudaAddressModeClamp, cudaAddressModeMirror,
                                            cudaAddressModeBorder};
    for (const Format& format : formats)
        for (cudaTextureAddressMode mode : modes)
            for (bool normalized : {false, true}) {
                SCOPED_TRACE(std::string(format.name) + ", mode " + std::to_string(mode) +
                             (normalized ? ", normalised" : ", unnormalised"));
                cudaTextureDesc desc = textureDesc(cudaFilterModePoint, mode, normalized, format.read);
                std::copy(border, border + 4, desc.borderColor);
                const cudaTextureObject_t texture = textureOf(arrayResource(format.array), desc);
                std::vector<Where> where;  // texel centres from two widths before to two after
                for (int i = -2 * width; i < 3 * width; ++i)
                    where.push_back(Where{normalized ? (i + 0.5f) / width : i + 0.5f});
                std::vector<float> got(where.size());
                if (format.integers) {
                    const std::vector<int> asInts = fetched<int>(texture, Fetch::tex1D, where);
                    std::transform(asInts.begin(), asInts.end(), got.begin(), [](int v) { return float(v); });
                } else {
                    got = fetched<float>(texture, Fetch::tex1D, where);
                }
                for (std::size_t n = 0; n < where.size(); ++n) {
                    const int texel = referenceTexel(where[n].x, width, mode, normalized);
                    EXPECT_EQ(got[n], texel < 0 ? border[0] : format.value(texel)) << "at x = " << where[n].x;
                }
                cudaDestroyTextureObject(texture);
            }
    for (const Format& format : formats)
        cudaFreeArray(format.array);
}

// Every channel of each element type the texture holds, read as elements and, for 8- and 16-bit
// integers, as normalised floats: v / (2^n - 1) unsigned, max(v / (2^(n-1) - 1), -1) signed.
template <typename T>
void expectElementsAndNormalisedReads() {
    using Element = typename cpu_runtime::detail::Channels<T>::Element;
    constexpr int channels = cpu_runtime::detail::Channels<T>::count;
    constexpr int width = 6, height = 3;
    std::vector<T> texels(width * height);
    std::mt19937 generator(3);
    for (T& texel : texels) {
        Element values[channels];
        for (Element& v : values)
            v = Element(std::is_floating_point_v<Element> ? float(generator() % 1000) / 8 - 60
                                                          : float(int(generator() % 256) - 128));
        if constexpr (!std::is_floating_point_v<Element> && sizeof(Element) == 1 && std::is_signed_v<Element>)
            values[0] = -128;  // normalises below -1, to -1
        std::memcpy(&texel, values, sizeof texel);
    }
    const cudaArray_t array = arrayOf(texels, make_cudaExtent(width, height, 0));
    std::vector<Where> where;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            where.push_back(Where{x + 0.5f, y + 0.5f});
    const cudaTextureObject_t elements =
        textureOf(arrayResource(array), textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false));
    const std::vector<T> read = fetched<T>(elements, Fetch::tex2D, where);
    EXPECT_EQ(std::memcmp(read.data(), texels.data(), texels.size() * sizeof(T)), 0);
    if constexpr (sizeof(Element) <= 2 && !std::is_floating_point_v<Element>) {
        const cudaTextureObject_t normalised = textureOf(
            arrayResource(array),
            textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false, cudaReadModeNormalizedFloat));
        const std::vector<float4> floats = fetched<float4>(normalised, Fetch::tex2D, where);
        const float top = std::is_signed_v<Element> ? float((1 << (8 * sizeof(Element) - 1)) - 1)
                                                    : float((1 << (8 * sizeof(Element))) - 1);
        for (std::size_t n = 0; n < texels.size(); ++n) {
            Element values[channels];
            std::memcpy(values, &texels[n], sizeof values);
            const float got[4] = {floats[n].x, floats[n].y, floats[n].z, floats[n].w};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(got[c], c < channels ? std::max(float(values[c]) / top, -1.0f) : 0.0f)
                    << "texel " << n << ", channel " << c;
        }
        cudaDestroyTextureObject(normalised);
    }
    cudaDestroyTextureObject(elements);
    cudaFreeArray(array);
}

TEST(Textures, EachElementTypeReadsAsItsElementsAndSmallIntegersAsNormalisedFloats) {
    expectElementsAndNormalisedReads<signed char>();
    expectElementsAndNormalisedReads<unsigned char>();
    expectElementsAndNormalisedReads<char2>();
    expectElementsAndNormalisedReads<uchar4>();
    expectElementsAndNormalisedReads<short>();
    expectElementsAndNormalisedReads<ushort2>();
    expectElementsAndNormalisedReads<short4>();
    expectElementsAndNormalisedReads<int>();
    expectElementsAndNormalisedReads<uint2>();
    expectElementsAndNormalisedReads<int4>();
    expectElementsAndNormalisedReads<float>();
    expectElementsAndNormalisedReads<float2>();
    expectElementsAndNormalisedReads<float4>();
}

// ---- Other resources: linear and pitched memory, layers, mipmaps

TEST(Textures, Tex1DfetchReadsLinearMemoryAndZeroOutsideIt) {
    const std::vector<float> values = randomValues<float>(100, -5, 5, 1);
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, values.size() * sizeof(float)), cudaSuccess);
    cudaMemcpy(device, values.data(), values.size() * sizeof(float), cudaMemcpyHostToDevice);
    cudaResourceDesc resource = {};
    resource.resType = cudaResourceTypeLinear;
    resource.res.linear.devPtr = device;
    resource.res.linear.desc = cudaCreateChannelDesc<float>();
    resource.res.linear.sizeInBytes = values.size() * sizeof(float);
    const cudaTextureObject_t texture =
        textureOf(resource, textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false));
    std::vector<Where> where;
    for (int i = -3; i < 103; ++i)
        where.push_back(Where{float(i)});
    const std::vector<float> got = fetched<float>(texture, Fetch::tex1Dfetch, where);
    for (std::size_t n = 0; n < where.size(); ++n) {
        const int i = int(where[n].x);
        EXPECT_EQ(got[n], i >= 0 && i < 100 ? values[i] : 0.0f) << "at " << i;
    }
    cudaDestroyTextureObject(texture);
    cudaFree(device);
}

TEST(Textures, PitchedMemoryLayersAndMipmapLevelsAreSampledWhereTheFetchSays) {
    // Pitched rows: the texel at (x, y) holds 100 y + x.
    constexpr int width = 7, height = 5;
    float* rows = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&rows, &pitch, width * sizeof(float), height), cudaSuccess);
    std::vector<float> image(width * height);
    for (int i = 0; i < width * height; ++i)
        image[i] = float(100 * (i / width) + i % width);
    cudaMemcpy2D(rows, pitch, image.data(), width * sizeof(float), width * sizeof(float), height,
                 cudaMemcpyHostToDevice);
    cudaResourceDesc pitched = {};
    pitched.resType = cudaResourceTypePitch2D;
    pitched.res.pitch2D = {rows, cudaCreateChannelDesc<float>(), width, height, pitch};
    const cudaTextureObject_t pitchedTexture =
        textureOf(pitched, textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false));
    EXPECT_EQ(fetched<float>(pitchedTexture, Fetch::tex2D, {{3.5f, 2.5f}, {6.9f, 4.1f}, {-1, 9}}),
              (std::vector<float>{203, 406, 400}));

    // Three layers of 2 x 2, each holding its number.
    const std::vector<float> layers = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    const cudaArray_t layered = arrayOf(layers, make_cudaExtent(2, 2, 3), cudaArrayLayered);
    const cudaTextureObject_t layeredTexture =
        textureOf(arrayResource(layered), textureDesc(cudaFilterModeLinear, cudaAddressModeClamp, true));
    EXPECT_EQ(fetched<float>(layeredTexture, Fetch::tex2DLayered,
                             {{0.3f, 0.6f, 0, 1}, {0.9f, 0.1f, 0, 2}, {0.5f, 0.5f, 0, 0}}),
              (std::vector<float>{1, 2, 0}));

    // Levels of 8 x 8, 4 x 4, 2 x 2, 1 x 1, each holding its number.
    cudaMipmappedArray_t mipmap = nullptr;
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    ASSERT_EQ(cudaMallocMipmappedArray(&mipmap, &format, make_cudaExtent(8, 8, 0), 10), cudaSuccess);
    for (unsigned level = 0; level < 4; ++level) {
        cudaArray_t levelArray = nullptr;
        ASSERT_EQ(cudaGetMipmappedArrayLevel(&levelArray, mipmap, level), cudaSuccess);
        cudaExtent extent;
        cudaArrayGetInfo(nullptr, &extent, nullptr, levelArray);
        EXPECT_EQ(extent.width, 8u >> level);
        const std::vector<float> fill(extent.width * extent.height, float(level));
        cudaMemcpy2DToArray(levelArray, 0, 0, fill.data(), extent.width * sizeof(float), extent.width * sizeof(float),
                            extent.height, cudaMemcpyHostToDevice);
    }
    cudaArray_t beyond = nullptr;
    EXPECT_EQ(cudaGetMipmappedArrayLevel(&beyond, mipmap, 4), cudaErrorInvalidValue);
    cudaResourceDesc mipmapped = {};
    mipmapped.resType = cudaResourceTypeMipmappedArray;
    mipmapped.res.mipmap.mipmap = mipmap;
    cudaTextureDesc desc = textureDesc(cudaFilterModeLinear, cudaAddressModeClamp, true);
    desc.maxMipmapLevelClamp = 2.0f;
    desc.mipmapFilterMode = cudaFilterModePoint;
    const cudaTextureObject_t nearestLevel = textureOf(mipmapped, desc);
    EXPECT_EQ(fetched<float>(nearestLevel, Fetch::tex2DLod, {{0.5f, 0.5f, 0, 0.4f}, {0.5f, 0.5f, 0, 1.6f}, {0.5f, 0.5f, 0, 9}}),
              (std::vector<float>{0, 2, 2}));
    desc.mipmapFilterMode = cudaFilterModeLinear;
    const cudaTextureObject_t blendedLevels = textureOf(mipmapped, desc);
    EXPECT_EQ(fetched<float>(blendedLevels, Fetch::tex2DLod, {{0.5f, 0.5f, 0, 1.25f}, {0.5f, 0.5f, 0, 9}}),
              (std::vector<float>{1.25f, 2}));

    for (cudaTextureObject_t texture : {pitchedTexture, layeredTexture, nearestLevel, blendedLevels})
        cudaDestroyTextureObject(texture);
    cudaFreeMipmappedArray(mipmap);
    cudaFreeArray(layered);
    cudaFree(rows);
}

// Gathers, cubemaps and the derivative forms, each at a few places worked out by hand.
__global__ void gatherAt(cudaTextureObject_t texture, float x, float y, uchar4* elements, float4* normalised,
                         cudaTextureObject_t asFloats) {
    *elements = tex2Dgather<uchar4>(texture, x, y, 2);
    tex2Dgather(normalised, asFloats, x, y, 0);
}

__global__ void cubemapAt(cudaTextureObject_t texture, const float3* directions, int layer, float* out) {
    const float3 d = directions[threadIdx.x];
    out[threadIdx.x] = layer < 0 ? texCubemap<float>(texture, d.x, d.y, d.z)
                                 : texCubemapLayered<float>(texture, d.x, d.y, d.z, layer);
}

__global__ void levelsOfDerivatives(cudaTextureObject_t texture, const float* spans, float* out) {
    const float span = spans[threadIdx.x];
    out[threadIdx.x] = tex2DGrad<float>(texture, 0.5f, 0.5f, make_float2(span, 0), make_float2(0, span / 2));
}

__global__ void writeFaces(cudaSurfaceObject_t surface) {
    surfCubemapwrite(float(100 * blockIdx.x + 10 * threadIdx.y + threadIdx.x), surface,
                     int(threadIdx.x * sizeof(float)), int(threadIdx.y), int(blockIdx.x));
}

TEST(Textures, GathersCubemapsAndDerivativesSampleWhereTheGuideSays) {
    // Gather: texel (i, j) of a 4 x 4 array holds (i, j, 10 i + j, 200). At (1.6, 2.3) the bilinear
    // footprint starts at (1, 1): channel 2 of (1, 2), (2, 2), (2, 1), (1, 1).
    std::vector<uchar4> texels(16);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            texels[j * 4 + i] = make_uchar4(i, j, 10 * i + j, 200);
    const cudaArray_t gatherArray = arrayOf(texels, make_cudaExtent(4, 4, 0), cudaArrayTextureGather);
    const cudaTextureObject_t elements =
        textureOf(arrayResource(gatherArray), textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false));
    const cudaTextureObject_t normalised = textureOf(
        arrayResource(gatherArray),
        textureDesc(cudaFilterModeLinear, cudaAddressModeClamp, false, cudaReadModeNormalizedFloat));
    uchar4* gatheredElements = nullptr;
    float4* gatheredFloats = nullptr;
    ASSERT_EQ(cudaMallocManaged(&gatheredElements, sizeof(uchar4)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&gatheredFloats, sizeof(float4)), cudaSuccess);
    gatherAt<<<1, 1>>>(elements, 1.6f, 2.3f, gatheredElements, gatheredFloats, normalised);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ((std::vector<int>{gatheredElements->x, gatheredElements->y, gatheredElements->z, gatheredElements->w}),
              (std::vector<int>{12, 22, 21, 11}));
    EXPECT_EQ((std::vector<float>{gatheredFloats->x, gatheredFloats->y, gatheredFloats->z, gatheredFloats->w}),
              (std::vector<float>{1 / 255.0f, 2 / 255.0f, 2 / 255.0f, 1 / 255.0f}));

    // Cubemaps of 2 x 2 faces, texel (i, j) of face (or layer face) f holding 100 f + 10 j + i: the
    // largest coordinate picks the face, the others over it the place, (s/m + 1) / 2.
    std::vector<float> faces(12 * 4);
    for (int i = 0; i < 12 * 4; ++i)
        faces[i] = float(100 * (i / 4) + 10 * (i % 4 / 2) + i % 2);
    const std::vector<float> oneCube(faces.begin(), faces.begin() + 24);
    const cudaArray_t cube = arrayOf(oneCube, make_cudaExtent(2, 2, 6), cudaArrayCubemap);
    const cudaArray_t cubes = arrayOf(faces, make_cudaExtent(2, 2, 12), cudaArrayCubemap | cudaArrayLayered);
    const cudaTextureDesc pointDesc = textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false);
    const cudaTextureObject_t cubeTexture = textureOf(arrayResource(cube), pointDesc);
    const cudaTextureObject_t cubesTexture = textureOf(arrayResource(cubes), pointDesc);
    float3* directions = nullptr;
    float* sampled = nullptr;
    ASSERT_EQ(cudaMallocManaged(&directions, 6 * sizeof(float3)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&sampled, 6 * sizeof(float)), cudaSuccess);
    const float3 towards[6] = {{1, 0, 0},    {-1, 0.5f, 0.5f}, {0.2f, 1, -0.6f},
                               {0.5f, -1, 0.5f}, {-0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}};
    std::copy(towards, towards + 6, directions);
    cubemapAt<<<1, 6>>>(cubeTexture, directions, -1, sampled);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(std::vector<float>(sampled, sampled + 6), (std::vector<float>{11, 101, 201, 301, 400, 500}));
    cubemapAt<<<1, 6>>>(cubesTexture, directions, 1, sampled);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(std::vector<float>(sampled, sampled + 6), (std::vector<float>{611, 701, 801, 901, 1000, 1100}));

    // Derivatives choose the level: log2 of the longer, in texels of 8 x 8 (a span of 1/8 is one).
    cudaMipmappedArray_t mipmap = nullptr;
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    ASSERT_EQ(cudaMallocMipmappedArray(&mipmap, &format, make_cudaExtent(8, 8, 0), 4), cudaSuccess);
    for (unsigned level = 0; level < 4; ++level) {
        cudaArray_t levelArray = nullptr;
        ASSERT_EQ(cudaGetMipmappedArrayLevel(&levelArray, mipmap, level), cudaSuccess);
        const std::vector<float> fill((8u >> level) * (8u >> level), float(level));
        cudaMemcpy2DToArray(levelArray, 0, 0, fill.data(), (8u >> level) * sizeof(float), (8u >> level) * sizeof(float),
                            8u >> level, cudaMemcpyHostToDevice);
    }
    cudaResourceDesc mipmapped = {};
    mipmapped.resType = cudaResourceTypeMipmappedArray;
    mipmapped.res.mipmap.mipmap = mipmap;
    cudaTextureDesc desc = textureDesc(cudaFilterModePoint, cudaAddressModeClamp, true);
    desc.maxMipmapLevelClamp = 3.0f;
    const cudaTextureObject_t levels = textureOf(mipmapped, desc);
    float* spans = nullptr;
    ASSERT_EQ(cudaMallocManaged(&spans, 5 * sizeof(float)), cudaSuccess);
    const float given[5] = {1 / 8.0f, 2 / 8.0f, 4 / 8.0f, 16.0f, 0.0f};
    std::copy(given, given + 5, spans);
    levelsOfDerivatives<<<1, 5>>>(levels, spans, sampled);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(std::vector<float>(sampled, sampled + 5), (std::vector<float>{0, 1, 2, 3, 0}));

    // Surfaces of a cubemap: a face for each layer of six.
    cudaArray_t surfaceCube = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&surfaceCube, &format, make_cudaExtent(2, 2, 6), cudaArrayCubemap | cudaArraySurfaceLoadStore),
              cudaSuccess);
    const cudaResourceDesc surfaceResource = arrayResource(surfaceCube);
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &surfaceResource), cudaSuccess);
    writeFaces<<<6, dim3(2, 2)>>>(surface);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<float> written(24);
    cudaMemcpy3DParms copy = {};
    copy.srcArray = surfaceCube;
    copy.dstPtr = make_cudaPitchedPtr(written.data(), 2 * sizeof(float), 2, 2);
    copy.extent = make_cudaExtent(2, 2, 6);
    copy.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
    EXPECT_EQ(written, oneCube);

    cudaArray_t refused = nullptr;
    EXPECT_EQ(cudaMalloc3DArray(&refused, &format, make_cudaExtent(2, 3, 6), cudaArrayCubemap), cudaErrorInvalidValue)
        << "faces are square";
    EXPECT_EQ(cudaMalloc3DArray(&refused, &format, make_cudaExtent(2, 2, 5), cudaArrayCubemap), cudaErrorInvalidValue)
        << "a cube has six";
    EXPECT_EQ(cudaMalloc3DArray(&refused, &format, make_cudaExtent(2, 2, 9), cudaArrayCubemap | cudaArrayLayered),
              cudaErrorInvalidValue)
        << "layers of six";
    cudaGetLastError();
    for (cudaTextureObject_t texture : {elements, normalised, cubeTexture, cubesTexture, levels})
        cudaDestroyTextureObject(texture);
    cudaDestroySurfaceObject(surface);
    for (cudaArray_t array : {gatherArray, cube, cubes, surfaceCube})
        cudaFreeArray(array);
    cudaFreeMipmappedArray(mipmap);
    for (void* p : {static_cast<void*>(gatheredElements), static_cast<void*>(gatheredFloats),
                    static_cast<void*>(directions), static_cast<void*>(sampled), static_cast<void*>(spans)})
        cudaFree(p);
}

// ---- Copies

TEST(Arrays, TwoDimensionalCopiesRoundTripThroughArraysWithOffsetsAndPitches) {
    constexpr int width = 12, height = 9;
    const std::vector<int> source = randomValues<int>(width * height, -1000, 1000, 5);
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<int>();
    cudaArray_t first = nullptr, second = nullptr;
    ASSERT_EQ(cudaMallocArray(&first, &format, width, height), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&second, &format, width + 3, height + 2), cudaSuccess);
    // The whole image into the first, a 5 x 4 window of it at (4, 3) of the second, back to the
    // host with a wider pitch.
    const std::size_t rowBytes = width * sizeof(int);
    ASSERT_EQ(cudaMemcpy2DToArray(first, 0, 0, source.data(), rowBytes, rowBytes, height, cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy2DArrayToArray(second, 4 * sizeof(int), 3, first, 2 * sizeof(int), 1, 5 * sizeof(int), 4),
              cudaSuccess);
    constexpr int hostPitch = 8;
    std::vector<int> window(hostPitch * 4, -1);
    ASSERT_EQ(cudaMemcpy2DFromArrayAsync(window.data(), hostPitch * sizeof(int), second, 4 * sizeof(int), 3,
                                         5 * sizeof(int), 4, cudaMemcpyDeviceToHost, 0),
              cudaSuccess);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < hostPitch; ++x)
            EXPECT_EQ(window[y * hostPitch + x], x < 5 ? source[(y + 1) * width + x + 2] : -1) << x << ", " << y;

    // The older linear forms run on from row to row.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    std::vector<int> linear(width + 4);
    ASSERT_EQ(cudaMemcpyFromArray(linear.data(), first, 8 * sizeof(int), 2, linear.size() * sizeof(int),
                                  cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(linear, std::vector<int>(source.begin() + 2 * width + 8, source.begin() + 3 * width + 12));
    EXPECT_EQ(cudaMemcpyToArray(first, 0, height - 1, linear.data(), linear.size() * sizeof(int),
                                cudaMemcpyHostToDevice),
              cudaErrorInvalidValue);
#pragma GCC diagnostic pop

    // Beyond the array, and in a direction an array cannot be.
    EXPECT_EQ(cudaMemcpy2DToArray(first, sizeof(int), 0, source.data(), rowBytes, rowBytes, 1, cudaMemcpyHostToDevice),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy2DFromArray(window.data(), rowBytes, first, 0, height, rowBytes, 1, cudaMemcpyDeviceToHost),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy2DToArray(first, 0, 0, source.data(), rowBytes, rowBytes, 1, cudaMemcpyDeviceToHost),
              cudaErrorInvalidMemcpyDirection);
    cudaFreeArray(first);
    cudaFreeArray(second);
}

TEST(Arrays, ThreeDimensionalCopiesAndFillsRoundTripBetweenPitchedMemoryArraysAndTheHost) {
    constexpr int width = 6, height = 5, depth = 4;
    const std::vector<float> source = randomValues<float>(width * height * depth, -1, 1, 9);
    cudaPitchedPtr device;
    ASSERT_EQ(cudaMalloc3D(&device, make_cudaExtent(width * sizeof(float), height, depth)), cudaSuccess);
    EXPECT_GE(device.pitch, width * sizeof(float));
    EXPECT_EQ(device.ysize, std::size_t(height));
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &format, make_cudaExtent(width, height, depth)), cudaSuccess);

    const cudaPitchedPtr host = make_cudaPitchedPtr(const_cast<float*>(source.data()), width * sizeof(float), width,
                                                    height);
    cudaMemcpy3DParms toDevice = {};
    toDevice.srcPtr = host;
    toDevice.dstPtr = device;
    toDevice.extent = make_cudaExtent(width * sizeof(float), height, depth);  // bytes: no array
    toDevice.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&toDevice), cudaSuccess);
    cudaMemcpy3DParms toArray = {};
    toArray.srcPtr = device;
    toArray.dstArray = array;
    toArray.extent = make_cudaExtent(width, height, depth);  // elements of the array
    toArray.kind = cudaMemcpyDeviceToDevice;
    ASSERT_EQ(cudaMemcpy3DAsync(&toArray, 0), cudaSuccess);
    // A 3 x 2 x 2 box at (2, 1, 1) of the array into the host's box at (1, 3, 2).
    std::vector<float> back(width * height * depth, 0);
    cudaMemcpy3DParms box = {};
    box.srcArray = array;
    box.srcPos = make_cudaPos(2, 1, 1);
    box.dstPtr = make_cudaPitchedPtr(back.data(), width * sizeof(float), width, height);
    box.dstPos = make_cudaPos(1 * sizeof(float), 3, 2);  // bytes: pitched memory
    box.extent = make_cudaExtent(3, 2, 2);
    box.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&box), cudaSuccess);
    const auto at = [&](const std::vector<float>& v, int x, int y, int z) { return v[(z * height + y) * width + x]; };
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inBox = x >= 1 && x < 4 && y >= 3 && y < 5 && z >= 2 && z < 4;
                EXPECT_EQ(at(back, x, y, z), inBox ? at(source, x + 1, y - 2, z - 1) : 0.0f) << x << y << z;
            }

    // Zero the first three rows of the first two slices of the pitched copy, then bring it all back.
    ASSERT_EQ(cudaMemset3D(device, 0, make_cudaExtent(width * sizeof(float), 3, 2)), cudaSuccess);
    cudaMemcpy3DParms toHost = toDevice;
    std::swap(toHost.srcPtr, toHost.dstPtr);
    toHost.dstPtr.ptr = back.data();
    toHost.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&toHost), cudaSuccess);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(at(back, x, y, z), z < 2 && y < 3 ? 0.0f : at(source, x, y, z)) << x << y << z;

    // Between "peers", which are the one device: the array back to the host in any direction.
    std::vector<float> peerBack(back.size(), -1.0f);
    cudaMemcpy3DPeerParms peer = {};
    peer.srcArray = array;
    peer.dstPtr = make_cudaPitchedPtr(peerBack.data(), width * sizeof(float), width, height);
    peer.extent = make_cudaExtent(width, height, depth);
    ASSERT_EQ(cudaMemcpy3DPeer(&peer), cudaSuccess);
    std::vector<float> arrayBack(back.size());
    cudaMemcpy3DParms whole = {};
    whole.srcArray = array;
    whole.dstPtr = make_cudaPitchedPtr(arrayBack.data(), width * sizeof(float), width, height);
    whole.extent = peer.extent;
    whole.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&whole), cudaSuccess);
    EXPECT_EQ(peerBack, arrayBack);
    peer.dstDevice = 1;
    EXPECT_EQ(cudaMemcpy3DPeerAsync(&peer, 0), cudaErrorInvalidDevice);

    box.srcPos = make_cudaPos(4, 1, 1);  // runs past the array's width
    EXPECT_EQ(cudaMemcpy3D(&box), cudaErrorInvalidValue);
    box.srcPos = make_cudaPos(0, 0, 0);
    box.srcPtr = device;  // an array and a pointer on one side
    EXPECT_EQ(cudaMemcpy3D(&box), cudaErrorInvalidValue);
    cudaFreeArray(array);
    cudaFree(device.ptr);
}

// ---- Surfaces

__global__ void writeThenReadSurface(cudaSurfaceObject_t surface, int width, int height, int depth, int* readBack) {
    const int x = threadIdx.x, y = threadIdx.y, z = blockIdx.x;
    surf3Dwrite(x + 10 * y + 100 * z, surface, x * int(sizeof(int)), y, z);
    __syncthreads();
    const int mirrored = surf3Dread<int>(surface, (width - 1 - x) * int(sizeof(int)), y, z);
    readBack[(z * height + y) * width + x] = mirrored;
    if (x == 0 && y == 0 && z == 0) {
        surf3Dwrite(-1, surface, width * int(sizeof(int)), 0, 0, cudaBoundaryModeZero);  // dropped
        readBack[width * height * depth] = surf3Dread<int>(surface, -4, 0, 0, cudaBoundaryModeZero);
        readBack[width * height * depth + 1] = surf3Dread<int>(surface, 100, height + 3, -5, cudaBoundaryModeClamp);
    }
}

__global__ void writeRowOfTwoDimensionalSurface(cudaSurfaceObject_t surface, int row) {
    surf2Dwrite(make_uchar4(threadIdx.x, row, 7, 255), surface, int(threadIdx.x * sizeof(uchar4)), row);
}

// An array takes its elements' bytes, rounded up to the texture alignment (a mipmapped array,
// each level so rounded); no array has planes or tiles; NV12 is described and refused.
TEST(Arrays, QueriesAnswerTheMemoryAnArrayTakesAndRefuseWhatNoArrayHas) {
    const int alignment = 512;
    const cudaChannelFormatDesc float2Format = cudaCreateChannelDesc<float2>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &float2Format, make_cudaExtent(10, 7, 3)), cudaSuccess);
    cudaArrayMemoryRequirements needs = {};
    ASSERT_EQ(cudaArrayGetMemoryRequirements(&needs, array, 0), cudaSuccess);
    const std::size_t bytes = 10 * 7 * 3 * sizeof(float2);
    EXPECT_EQ(needs.alignment, std::size_t(alignment));
    EXPECT_EQ(needs.size, (bytes + alignment - 1) / alignment * alignment);
    EXPECT_EQ(cudaArrayGetMemoryRequirements(&needs, array, 1), cudaErrorInvalidDevice);
    cudaArray_t plane = nullptr;
    cudaArraySparseProperties sparse = {};
    EXPECT_EQ(cudaArrayGetPlane(&plane, array, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaArrayGetSparseProperties(&sparse, array), cudaErrorInvalidValue);
    ASSERT_EQ(cudaFreeArray(array), cudaSuccess);
    EXPECT_EQ(cudaArrayGetMemoryRequirements(&needs, array, 0), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaArrayGetPlane(&plane, array, 0), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaArrayGetSparseProperties(&sparse, array), cudaErrorInvalidResourceHandle);

    const cudaChannelFormatDesc bytesFormat = cudaCreateChannelDesc<uchar1>();
    cudaMipmappedArray_t mipmap = nullptr;
    ASSERT_EQ(cudaMallocMipmappedArray(&mipmap, &bytesFormat, make_cudaExtent(64, 16, 0), 3), cudaSuccess);
    ASSERT_EQ(cudaMipmappedArrayGetMemoryRequirements(&needs, mipmap, 0), cudaSuccess);
    EXPECT_EQ(needs.size, std::size_t(2 * alignment + alignment + alignment));  // 1024, 256 and 64 bytes
    EXPECT_EQ(cudaMipmappedArrayGetSparseProperties(&sparse, mipmap), cudaErrorInvalidValue);
    ASSERT_EQ(cudaFreeMipmappedArray(mipmap), cudaSuccess);
    EXPECT_EQ(cudaMipmappedArrayGetMemoryRequirements(&needs, mipmap, 0), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaMipmappedArrayGetSparseProperties(&sparse, mipmap), cudaErrorInvalidResourceHandle);

    const cudaChannelFormatDesc nv12 = cudaCreateChannelDescNV12();
    const cudaChannelFormatDesc nv12Expected = {8, 8, 8, 0, cudaChannelFormatKindNV12};
    EXPECT_EQ(std::memcmp(&nv12, &nv12Expected, sizeof nv12), 0);
    EXPECT_NE(cudaMallocArray(&array, &nv12, 16, 16), cudaSuccess);

    int attribute = 0;
    std::size_t width = 0;
    ASSERT_EQ(cudaDeviceGetAttribute(&attribute, cudaDevAttrMaxTexture1DLinearWidth, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetTexture1DLinearMaxWidth(&width, &float2Format, 0), cudaSuccess);
    EXPECT_EQ(width, std::size_t(attribute));
    EXPECT_EQ(cudaDeviceGetTexture1DLinearMaxWidth(&width, &nv12, 0), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetTexture1DLinearMaxWidth(&width, &float2Format, 1), cudaErrorInvalidDevice);
    cudaGetLastError();
}

TEST(Surfaces, KernelsWriteAndReadArraysByByteOffsetWithinEachBoundaryMode) {
    constexpr int width = 8, height = 4, depth = 2;
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<int>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMalloc3DArray(&array, &format, make_cudaExtent(width, height, depth), cudaArraySurfaceLoadStore),
              cudaSuccess);
    const cudaResourceDesc resource = arrayResource(array);
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &resource), cudaSuccess);
    int* readBack = nullptr;
    ASSERT_EQ(cudaMallocManaged(&readBack, (width * height * depth + 2) * sizeof(int)), cudaSuccess);
    writeThenReadSurface<<<depth, dim3(width, height)>>>(surface, width, height, depth, readBack);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(readBack[(z * height + y) * width + x], (width - 1 - x) + 10 * y + 100 * z);
    EXPECT_EQ(readBack[width * height * depth], 0) << "zero mode";
    EXPECT_EQ(readBack[width * height * depth + 1], (width - 1) + 10 * (height - 1)) << "clamp";
    std::vector<int> host(width * height * depth);
    cudaMemcpy3DParms copy = {};
    copy.srcArray = array;
    copy.dstPtr = make_cudaPitchedPtr(host.data(), width * sizeof(int), width, height);
    copy.extent = make_cudaExtent(width, height, depth);
    copy.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
    EXPECT_EQ(host[0], 0);
    EXPECT_EQ(host[width], 10) << "the zero mode's write outside went nowhere";
    cudaResourceDesc got = {};
    ASSERT_EQ(cudaGetSurfaceObjectResourceDesc(&got, surface), cudaSuccess);
    EXPECT_EQ(got.res.array.array, array);
    EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaSuccess);
    cudaFree(readBack);
    cudaFreeArray(array);

    // Four-channel elements of a 2-D surface, read back as a texture would.
    const cudaChannelFormatDesc rgba = cudaCreateChannelDesc<uchar4>();
    ASSERT_EQ(cudaMallocArray(&array, &rgba, 16, 3, cudaArraySurfaceLoadStore), cudaSuccess);
    const cudaResourceDesc rgbaResource = arrayResource(array);
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &rgbaResource), cudaSuccess);
    for (int row = 0; row < 3; ++row)
        writeRowOfTwoDimensionalSurface<<<1, 16>>>(surface, row);
    std::vector<uchar4> pixels(16 * 3);
    ASSERT_EQ(cudaMemcpy2DFromArray(pixels.data(), 16 * sizeof(uchar4), array, 0, 0, 16 * sizeof(uchar4), 3,
                                    cudaMemcpyDeviceToHost),
              cudaSuccess);
    EXPECT_EQ(pixels[2 * 16 + 5].x, 5);
    EXPECT_EQ(pixels[2 * 16 + 5].y, 2);
    EXPECT_EQ(pixels[2 * 16 + 5].w, 255);
    cudaDestroySurfaceObject(surface);
    cudaFreeArray(array);
}

__global__ void writePastTheEnd(cudaSurfaceObject_t surface, int width) {
    surf2Dwrite(1.0f, surface, (width + int(threadIdx.x)) * int(sizeof(float)), 0);
}

TEST(Surfaces, AnAccessOutsideInTrapModeEndsTheLaunchWithAnIllegalAddressKeptUntilReset) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 4, 2, cudaArraySurfaceLoadStore), cudaSuccess);
    const cudaResourceDesc resource = arrayResource(array);
    cudaSurfaceObject_t surface = 0;
    ASSERT_EQ(cudaCreateSurfaceObject(&surface, &resource), cudaSuccess);
    testing::internal::CaptureStderr();
    writePastTheEnd<<<1, 2>>>(surface, 4);
    const cudaError_t launched = cudaDeviceSynchronize();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(launched, cudaErrorIllegalAddress);
    EXPECT_EQ(cudaMemcpy2DFromArray(nullptr, 16, array, 0, 0, 16, 1, cudaMemcpyDeviceToHost),
              cudaErrorIllegalAddress);
    EXPECT_NE(report.find("ERROR: kernel writePastTheEnd, block (0,0,0), thread (0,0,0): surface access out of "
                          "bounds at byte 16 of row 0 of slice 0, in a surface of 16 bytes by 2 rows by 1 slices"),
              std::string::npos)
        << report;
    cudaDeviceReset();
}

// ---- Descriptions and misuse

TEST(Textures, ChannelDescriptionsOfTypesAreNvidiasAndObjectsGiveBackWhatTheyWereMadeWith) {
    const auto same = [](cudaChannelFormatDesc a, cudaChannelFormatDesc b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.f == b.f;
    };
    EXPECT_TRUE(same(cudaCreateChannelDesc<char>(), {8, 0, 0, 0, cudaChannelFormatKindSigned}));
    EXPECT_TRUE(same(cudaCreateChannelDesc<uchar4>(), {8, 8, 8, 8, cudaChannelFormatKindUnsigned}));
    EXPECT_TRUE(same(cudaCreateChannelDesc<short2>(), {16, 16, 0, 0, cudaChannelFormatKindSigned}));
    EXPECT_TRUE(same(cudaCreateChannelDesc<uint1>(), {32, 0, 0, 0, cudaChannelFormatKindUnsigned}));
    EXPECT_TRUE(same(cudaCreateChannelDesc<float4>(), {32, 32, 32, 32, cudaChannelFormatKindFloat}));
    EXPECT_TRUE(same(cudaCreateChannelDescHalf2(), {16, 16, 0, 0, cudaChannelFormatKindFloat}));
    EXPECT_TRUE(same(cudaCreateChannelDesc<double>(), {0, 0, 0, 0, cudaChannelFormatKindNone}));

    const std::vector<float> texels(8, 1.0f);
    const cudaArray_t array = arrayOf(texels, make_cudaExtent(4, 2, 0), cudaArraySurfaceLoadStore);
    cudaChannelFormatDesc format;
    cudaExtent extent;
    unsigned flags = 0;
    ASSERT_EQ(cudaArrayGetInfo(&format, &extent, &flags, array), cudaSuccess);
    EXPECT_TRUE(same(format, cudaCreateChannelDesc<float>()));
    EXPECT_EQ(extent.width * 100 + extent.height * 10 + extent.depth, 420u);
    EXPECT_EQ(flags, unsigned(cudaArraySurfaceLoadStore));
    cudaTextureDesc desc = textureDesc(cudaFilterModeLinear, cudaAddressModeMirror, true);
    desc.borderColor[2] = 0.5f;
    const cudaTextureObject_t texture = textureOf(arrayResource(array), desc);
    cudaResourceDesc resource = {};
    cudaTextureDesc gotDesc = {};
    ASSERT_EQ(cudaGetTextureObjectResourceDesc(&resource, texture), cudaSuccess);
    ASSERT_EQ(cudaGetTextureObjectTextureDesc(&gotDesc, texture), cudaSuccess);
    EXPECT_EQ(resource.res.array.array, array);
    EXPECT_EQ(std::memcmp(&gotDesc, &desc, sizeof desc), 0);
    cudaDestroyTextureObject(texture);
    cudaFreeArray(array);
}

TEST(Textures, MisuseGetsNvidiasCodes) {
    const cudaChannelFormatDesc floats = cudaCreateChannelDesc<float>();
    const cudaChannelFormatDesc ints = cudaCreateChannelDesc<int>();
    const cudaChannelFormatDesc bytes = cudaCreateChannelDesc<unsigned char>();
    cudaArray_t floatArray = nullptr, intArray = nullptr, byteArray = nullptr, freed = nullptr;
    ASSERT_EQ(cudaMallocArray(&floatArray, &floats, 4), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&intArray, &ints, 4), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&byteArray, &bytes, 4, 4), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&freed, &floats, 4), cudaSuccess);
    cudaMipmappedArray_t mipmap = nullptr;
    ASSERT_EQ(cudaMallocMipmappedArray(&mipmap, &floats, make_cudaExtent(4, 4, 0), 2), cudaSuccess);
    cudaArray_t level = nullptr;
    ASSERT_EQ(cudaGetMipmappedArrayLevel(&level, mipmap, 1), cudaSuccess);
    cudaTextureObject_t destroyed = 0;
    const cudaResourceDesc floatResource = arrayResource(floatArray);
    const cudaTextureDesc point = textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false);
    ASSERT_EQ(cudaCreateTextureObject(&destroyed, &floatResource, &point, nullptr), cudaSuccess);
    ASSERT_EQ(cudaDestroyTextureObject(destroyed), cudaSuccess);
    ASSERT_EQ(cudaFreeArray(freed), cudaSuccess);  // last, so that no other array takes its place

    const auto allocate = [](cudaChannelFormatDesc format) {
        cudaArray_t array = nullptr;
        const cudaError_t error = cudaMallocArray(&array, &format, 4);
        cudaFreeArray(array);
        return error;
    };
    const auto texture = [](cudaArray_t array, cudaTextureDesc desc, const cudaResourceViewDesc* view = nullptr) {
        cudaTextureObject_t object = 0;
        const cudaResourceDesc resource = arrayResource(array);
        const cudaError_t error = cudaCreateTextureObject(&object, &resource, &desc, view);
        cudaDestroyTextureObject(object);
        return error;
    };
    const cudaTextureDesc linear = textureDesc(cudaFilterModeLinear, cudaAddressModeClamp, false);
    const cudaTextureDesc normalised =
        textureDesc(cudaFilterModePoint, cudaAddressModeClamp, false, cudaReadModeNormalizedFloat);
    const cudaResourceViewDesc view = {};
    cudaTextureDesc badAddressMode = point;
    const int outOfRange = 7;  // not a value of the enum: stored as the program's bytes would be
    std::memcpy(&badAddressMode.addressMode[1], &outOfRange, sizeof outOfRange);
    const struct Case {
        const char* call;
        std::function<cudaError_t()> run;
        cudaError_t expected;
    } cases[] = {
        {"an array of 12-bit channels", [&] { return allocate({12, 0, 0, 0, cudaChannelFormatKindUnsigned}); },
         cudaErrorInvalidChannelDescriptor},
        {"an array of channels of two sizes", [&] { return allocate({8, 16, 0, 0, cudaChannelFormatKindSigned}); },
         cudaErrorInvalidChannelDescriptor},
        {"an array of three channels", [&] { return allocate({32, 32, 32, 0, cudaChannelFormatKindFloat}); },
         cudaErrorInvalidChannelDescriptor},
        {"an array of 8-bit floats", [&] { return allocate({8, 0, 0, 0, cudaChannelFormatKindFloat}); },
         cudaErrorInvalidChannelDescriptor},
        {"an array of no kind", [&] { return allocate({8, 0, 0, 0, cudaChannelFormatKindNone}); },
         cudaErrorInvalidChannelDescriptor},
        {"an array of no width", [&] { cudaArray_t a; return cudaMallocArray(&a, &floats, 0); }, cudaErrorInvalidValue},
        {"an array without a format", [&] { cudaArray_t a; return cudaMallocArray(&a, nullptr, 4); },
         cudaErrorInvalidValue},
        {"a 3-D array of no height", [&] { cudaArray_t a; return cudaMalloc3DArray(&a, &floats, {4, 0, 4}); },
         cudaErrorInvalidValue},
        {"linear filtering of int elements", [&] { return texture(intArray, linear); }, cudaErrorInvalidFilterSetting},
        {"int elements read as normalised floats", [&] { return texture(intArray, normalised); },
         cudaErrorInvalidNormSetting},
        {"a view of the resource", [&] { return texture(floatArray, point, &view); }, cudaErrorNotSupported},
        {"a texture of a freed array", [&] { return texture(freed, point); }, cudaErrorInvalidResourceHandle},
        {"a texture without a description",
         [&] { cudaTextureObject_t t; return cudaCreateTextureObject(&t, &floatResource, nullptr, nullptr); },
         cudaErrorInvalidValue},
        {"an address mode out of range", [&] { return texture(floatArray, badAddressMode); }, cudaErrorInvalidValue},
        {"destroying a destroyed texture", [&] { return cudaDestroyTextureObject(destroyed); }, cudaErrorInvalidValue},
        {"the description of a destroyed texture",
         [&] { cudaTextureDesc d; return cudaGetTextureObjectTextureDesc(&d, destroyed); }, cudaErrorInvalidValue},
        {"a surface of an array not made for surfaces",
         [&] { cudaSurfaceObject_t s; return cudaCreateSurfaceObject(&s, &floatResource); }, cudaErrorInvalidValue},
        {"destroying a surface never made", [&] { return cudaDestroySurfaceObject(12345); }, cudaErrorInvalidValue},
        {"freeing a freed array", [&] { return cudaFreeArray(freed); }, cudaErrorInvalidResourceHandle},
        {"freeing a mipmap's level alone", [&] { return cudaFreeArray(level); }, cudaErrorInvalidResourceHandle},
        {"a copy to a freed array",
         [&] { return cudaMemcpy2DToArray(freed, 0, 0, &floats, 4, 4, 1, cudaMemcpyHostToDevice); },
         cudaErrorInvalidResourceHandle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.call;
    EXPECT_STREQ(cudaGetErrorName(cudaErrorInvalidFilterSetting), "cudaErrorInvalidFilterSetting");
    EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidChannelDescriptor), "invalid channel descriptor");
    cudaGetLastError();
    cudaFreeMipmappedArray(mipmap);
    for (cudaArray_t array : {floatArray, intArray, byteArray})
        cudaFreeArray(array);
}

}  // namespace
