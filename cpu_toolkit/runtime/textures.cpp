// Texture and surface objects, and what a GPU's texture units do for their fetches: addressing,
// point sampling, linear filtering and the conversion of texels, as the CUDA Programming Guide's
// appendix "Texture Fetching" documents them; linear filtering weighs texels with fractions
// "stored in 9-bit fixed point format with 8 bits of fractional value", so results have a GPU's
// bits.
#include "arrays.h"

#include "cpu_runtime/texels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace cpu_runtime::detail;

namespace {

// A resource as the texture units see it: elements in rows, slices and layers.
struct Image {
    const char* data = nullptr;
    cudaChannelFormatDesc format{};
    std::size_t elementBytes = 0;
    int size[3] = {1, 1, 1};  // width, height, depth; 1 where the resource has no such dimension
    int layers = 1;
    std::size_t rowPitch = 0;
    std::size_t slicePitch = 0;  // between slices, or between layers
};

struct TextureObject {
    cudaResourceDesc resource;
    cudaTextureDesc texture;
    std::vector<Image> levels;  // one unless the resource is a mipmapped array
    bool readsFloats;           // float elements, or a normalised-float read of integers
};

struct SurfaceObject {
    cudaResourceDesc resource;
    Image image;
};

Handles& textures() {
    static Handles handles;
    return handles;
}

Handles& surfaces() {
    static Handles handles;
    return handles;
}

Image imageOf(const cudaArray& array) {
    Image image;
    image.data = array.data;
    image.format = array.format;
    image.elementBytes = array.elementBytes;
    image.size[0] = int(array.extent.width);
    image.size[1] = int(array.rows());
    // A cubemap's faces are its layers, six of them or six of each layer.
    const bool layered = (array.flags & (cudaArrayLayered | cudaArrayCubemap)) != 0;
    image.size[2] = layered ? 1 : int(array.slices());
    image.layers = layered ? int(array.slices()) : 1;
    image.rowPitch = array.rowBytes();
    image.slicePitch = array.sliceBytes();
    return image;
}

Image imageOfMemory(const void* data, const cudaChannelFormatDesc& format, std::size_t width, std::size_t height,
                    std::size_t pitch) {
    Image image;
    image.data = static_cast<const char*>(data);
    image.format = format;
    image.elementBytes = elementBytesOf(format);
    image.size[0] = int(width);
    image.size[1] = int(height);
    image.rowPitch = pitch;
    image.slicePitch = pitch * height;
    return image;
}

// The levels of the resource, with the real runtime's codes for what it cannot view.
cudaError_t imagesOf(const cudaResourceDesc& resource, std::vector<Image>* levels) {
    switch (resource.resType) {
    case cudaResourceTypeArray:
        if (!liveArray(resource.res.array.array))
            return cudaErrorInvalidResourceHandle;
        levels->push_back(imageOf(*resource.res.array.array));
        return cudaSuccess;
    case cudaResourceTypeMipmappedArray:
        if (!liveMipmappedArray(resource.res.mipmap.mipmap))
            return cudaErrorInvalidResourceHandle;
        for (const auto& level : resource.res.mipmap.mipmap->levels)
            levels->push_back(imageOf(*level));
        return cudaSuccess;
    case cudaResourceTypeLinear: {
        const auto& linear = resource.res.linear;
        const std::size_t elementBytes = elementBytesOf(linear.desc);
        if (elementBytes == 0)
            return cudaErrorInvalidChannelDescriptor;
        if (linear.sizeInBytes < elementBytes || !deviceContains(linear.devPtr, linear.sizeInBytes))
            return cudaErrorInvalidValue;
        const std::size_t width = linear.sizeInBytes / elementBytes;
        levels->push_back(imageOfMemory(linear.devPtr, linear.desc, width, 1, linear.sizeInBytes));
        return cudaSuccess;
    }
    case cudaResourceTypePitch2D: {
        const auto& pitched = resource.res.pitch2D;
        const std::size_t elementBytes = elementBytesOf(pitched.desc);
        if (elementBytes == 0)
            return cudaErrorInvalidChannelDescriptor;
        const std::size_t rowBytes = pitched.width * elementBytes;
        if (pitched.width == 0 || pitched.height == 0 || pitched.pitchInBytes < rowBytes ||
            !deviceContains(pitched.devPtr, pitched.pitchInBytes * (pitched.height - 1) + rowBytes))
            return cudaErrorInvalidValue;
        levels->push_back(
            imageOfMemory(pitched.devPtr, pitched.desc, pitched.width, pitched.height, pitched.pitchInBytes));
        return cudaSuccess;
    }
    }
    return cudaErrorInvalidValue;
}

bool validTextureDesc(const cudaTextureDesc& desc) {
    const auto addressModeValid = [](cudaTextureAddressMode mode) {
        return mode >= cudaAddressModeWrap && mode <= cudaAddressModeBorder;
    };
    const auto filterModeValid = [](cudaTextureFilterMode mode) {
        return mode == cudaFilterModePoint || mode == cudaFilterModeLinear;
    };
    return std::all_of(desc.addressMode, desc.addressMode + 3, addressModeValid) && filterModeValid(desc.filterMode) &&
           filterModeValid(desc.mipmapFilterMode) &&
           (desc.readMode == cudaReadModeElementType || desc.readMode == cudaReadModeNormalizedFloat);
}

// ---- Texels

unsigned int floatBits(float value) {
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float halfToFloat(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    const float sign = (half & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 0x1f)
        return mantissa != 0 ? NAN : sign * INFINITY;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Channel `c` of the element at `element` as the integer it holds, sign- or zero-extended.
std::int64_t integerChannel(const Image& image, const char* element, int c) {
    const int bytes = image.format.x / 8;
    const char* at = element + c * bytes;
    const bool isSigned = image.format.f == cudaChannelFormatKindSigned;
    std::int8_t s8;
    std::int16_t s16;
    std::int32_t s32;
    std::uint8_t u8;
    std::uint16_t u16;
    std::uint32_t u32;
    switch (bytes) {
    case 1: return isSigned ? (std::memcpy(&s8, at, 1), s8) : (std::memcpy(&u8, at, 1), u8);
    case 2: return isSigned ? (std::memcpy(&s16, at, 2), s16) : (std::memcpy(&u16, at, 2), u16);
    default: return isSigned ? (std::memcpy(&s32, at, 4), s32) : (std::memcpy(&u32, at, 4), std::int64_t(u32));
    }
}

// Channel `c` as a float read gives it: a float element as it is (a half converted), an 8- or
// 16-bit integer normalised to [0, 1], or to [-1, 1] when signed.
float floatChannel(const Image& image, const char* element, int c) {
    if (image.format.f == cudaChannelFormatKindFloat) {
        if (image.format.x == 16) {
            std::uint16_t half;
            std::memcpy(&half, element + 2 * c, 2);
            return halfToFloat(half);
        }
        float value;
        std::memcpy(&value, element + 4 * c, 4);
        return value;
    }
    const std::int64_t value = integerChannel(image, element, c);
    if (image.format.f == cudaChannelFormatKindUnsigned)
        return float(value) / float((1 << image.format.x) - 1);
    return std::max(float(value) / float((1 << (image.format.x - 1)) - 1), -1.0f);
}

int channelCount(const cudaChannelFormatDesc& format) {
    return format.w != 0 ? 4 : format.y != 0 ? 2 : 1;
}

// A texel's four floats, or its border colour outside; channels it lacks are 0.
struct TexelFloats {
    float value[4] = {};
};

TexelFloats floatTexel(const TextureObject& texture, const Image& image, const char* element) {
    TexelFloats texel;
    for (int c = 0; c < 4; ++c)
        texel.value[c] = element == nullptr          ? texture.texture.borderColor[c]
                         : c < channelCount(image.format) ? floatChannel(image, element, c)
                                                          : 0.0f;
    return texel;
}

TexelWords wordsOf(const TextureObject& texture, const Image& image, const char* element) {
    TexelWords words{};
    if (texture.readsFloats) {
        const TexelFloats texel = floatTexel(texture, image, element);
        for (int c = 0; c < 4; ++c)
            words.word[c] = floatBits(texel.value[c]);
        return words;
    }
    for (int c = 0; c < 4; ++c)
        words.word[c] = element == nullptr         ? unsigned(int(texture.texture.borderColor[c]))
                        : c < channelCount(image.format) ? unsigned(integerChannel(image, element, c))
                                                         : 0u;
    return words;
}

// ---- Addressing

// floor(c) as an index, kept far from int's limits; a NaN takes texel 0.
int floorIndex(float c) {
    if (std::isnan(c))
        return 0;
    return int(std::clamp(std::floor(c), -1073741824.0f, 1073741824.0f));
}

// Index `i` of a dimension of `n` texels under `mode`, or -1 for the border. Wrap and mirror
// need normalised coordinates; without them a GPU clamps.
int addressed(int i, int n, cudaTextureAddressMode mode, bool normalized) {
    if (!normalized && (mode == cudaAddressModeWrap || mode == cudaAddressModeMirror))
        mode = cudaAddressModeClamp;
    switch (mode) {
    case cudaAddressModeWrap: return (i % n + n) % n;
    case cudaAddressModeMirror: {
        const int m = (i % (2 * n) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case cudaAddressModeBorder: return i < 0 || i >= n ? -1 : i;
    case cudaAddressModeClamp: break;
    }
    return std::clamp(i, 0, n - 1);
}

// The element at texel `index` (x, y, z) of `layer`, or null for the border. A cubemap's face is
// clamped at its edges.
const char* elementAt(const TextureObject& texture, const Image& image, const int index[3], const TexelQuery& query,
                      int layer) {
    int at[3] = {0, 0, 0};
    for (int d = 0; d < query.dimensions; ++d) {
        const cudaTextureAddressMode mode = query.cubemap ? cudaAddressModeClamp : texture.texture.addressMode[d];
        at[d] = addressed(index[d], image.size[d], mode, texture.texture.normalizedCoords);
        if (at[d] < 0)
            return nullptr;
    }
    const std::size_t slice = std::size_t(at[2]) + std::size_t(layer);
    return image.data + slice * image.slicePitch + std::size_t(at[1]) * image.rowPitch +
           std::size_t(at[0]) * image.elementBytes;
}

// A fraction as the texture unit keeps it: 8 fractional bits, rounded, 1.0 included.
float fixedPointWeight(float fraction) { return std::floor(fraction * 256.0f + 0.5f) / 256.0f; }

// The coordinates of `query` in texels of `image`: normalised ones (a cubemap's always) scaled by
// its size, others by how far this level is from the first.
void texelCoordinates(const TextureObject& texture, const Image& image, const TexelQuery& query, float out[3]) {
    const float given[3] = {query.x, query.y, query.z};
    const Image& first = texture.levels.front();
    for (int d = 0; d < 3; ++d) {
        const float scale = texture.texture.normalizedCoords || query.cubemap ? float(image.size[d])
                                                             : float(image.size[d]) / float(first.size[d]);
        out[d] = given[d] * scale;
    }
}

// tex2Dgather: channel `comp` of the 2 x 2 texels from `base`, as (x) the lower left, (y) lower
// right, (z) upper right and (w) upper left of them, the rows counted downwards.
TexelWords gathered(const TextureObject& texture, const Image& image, const int base[3], const TexelQuery& query,
                    int layer) {
    const int corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const int channel = std::clamp(query.gatherComponent, 0, 3);
    TexelWords words;
    for (int i = 0; i < 4; ++i) {
        const int index[3] = {base[0] + corners[i][0], base[1] + corners[i][1], 0};
        words.word[i] = wordsOf(texture, image, elementAt(texture, image, index, query, layer)).word[channel];
    }
    return words;
}

// tex(x) = T[floor(x)], or with linear filtering, in each dimension x_B = x - 0.5, i = floor(x_B),
// alpha = frac(x_B) in fixed point, and
// tex(x) = (1 - alpha) T[i] + alpha T[i + 1] (and the same over j with beta, k with gamma).
TexelWords sampleLevel(const TextureObject& texture, const Image& image, const TexelQuery& query) {
    const int dimensions = query.dimensions;
    const int layer = query.layer < 0 ? 0 : std::clamp(query.layer, 0, image.layers - 1);
    float coordinate[3];
    texelCoordinates(texture, image, query, coordinate);
    // The texels that linear filtering weighs, from `base`, and their weights; a gather's too, in
    // any filter mode.
    int base[3] = {0, 0, 0};
    float alpha[3] = {0, 0, 0};
    for (int d = 0; d < dimensions; ++d) {
        const float shifted = coordinate[d] - 0.5f;
        base[d] = floorIndex(shifted);
        alpha[d] = fixedPointWeight(shifted - std::floor(shifted));
    }
    if (query.gatherComponent >= 0)
        return gathered(texture, image, base, query, layer);
    if (texture.texture.filterMode == cudaFilterModePoint) {
        int index[3];
        for (int d = 0; d < 3; ++d)
            index[d] = floorIndex(coordinate[d]);
        return wordsOf(texture, image, elementAt(texture, image, index, query, layer));
    }
    float sum[4] = {0, 0, 0, 0};
    for (int corner = 0; corner < (1 << dimensions); ++corner) {
        int index[3];
        float weight = 1.0f;
        for (int d = 0; d < dimensions; ++d) {
            const bool upper = (corner >> d & 1) != 0;
            index[d] = base[d] + upper;
            weight *= upper ? alpha[d] : 1.0f - alpha[d];
        }
        const TexelFloats texel = floatTexel(texture, image, elementAt(texture, image, index, query, layer));
        for (int c = 0; c < 4; ++c)
            sum[c] += weight * texel.value[c];
    }
    TexelWords words;
    for (int c = 0; c < 4; ++c)
        words.word[c] = floatBits(sum[c]);
    return words;
}

// The level that derivatives of the coordinates give: log2 of the longer of the two, in texels of
// the first level.
float levelOfGradients(const TextureObject& texture, const TexelQuery& query) {
    const Image& first = texture.levels.front();
    const bool normalized = texture.texture.normalizedCoords || query.cubemap;
    float lengths[2] = {0, 0};
    for (int d = 0; d < query.dimensions; ++d) {
        const float texels = normalized ? float(first.size[d]) : 1.0f;
        lengths[0] += (query.dPdx[d] * texels) * (query.dPdx[d] * texels);
        lengths[1] += (query.dPdy[d] * texels) * (query.dPdy[d] * texels);
    }
    return 0.5f * std::log2(std::max(lengths[0], lengths[1]));
}

// The level a fetch reads: the one named, or that its derivatives give, or without either level 0;
// with the bias, within the texture's clamps and the levels there are.
float mipmapLevel(const TextureObject& texture, const TexelQuery& query) {
    const cudaTextureDesc& desc = texture.texture;
    const float level = query.levelGiven       ? query.level
                        : query.gradientsGiven ? levelOfGradients(texture, query) + desc.mipmapLevelBias
                                               : desc.mipmapLevelBias;
    const float highest = std::max(desc.minMipmapLevelClamp, desc.maxMipmapLevelClamp);
    const float clamped = std::clamp(level, desc.minMipmapLevelClamp, highest);
    return std::clamp(clamped, 0.0f, float(texture.levels.size() - 1));
}

// Between two levels, linear mipmap filtering weighs them as linear filtering weighs texels.
TexelWords sampleMipmap(const TextureObject& texture, const TexelQuery& query) {
    const float level = mipmapLevel(texture, query);
    const bool blend = texture.texture.mipmapFilterMode == cudaFilterModeLinear && texture.readsFloats;
    if (!blend)
        return sampleLevel(texture, texture.levels[std::size_t(std::floor(level + 0.5f))], query);
    const std::size_t lower = std::size_t(level);
    const float weight = fixedPointWeight(level - float(lower));
    const TexelWords below = sampleLevel(texture, texture.levels[lower], query);
    if (weight == 0.0f || lower + 1 == texture.levels.size())
        return below;
    const TexelWords above = sampleLevel(texture, texture.levels[lower + 1], query);
    TexelWords words;
    for (int c = 0; c < 4; ++c) {
        float a, b;
        std::memcpy(&a, &below.word[c], 4);
        std::memcpy(&b, &above.word[c], 4);
        words.word[c] = floatBits((1.0f - weight) * a + weight * b);
    }
    return words;
}

const TextureObject& textureOf(cudaTextureObject_t texture) {
    return *reinterpret_cast<const TextureObject*>(texture);
}

// A cubemap's direction as the face it points at (a layer of its six, of `layer`'s six) and a
// place on it, in [0, 1], by the Programming Guide's table of faces: the largest of |x|, |y|, |z|
// picks the face, the other two over it the place. The derivatives become those of the place.
TexelQuery onItsFace(TexelQuery query) {
    const float direction[3] = {query.x, query.y, query.z};
    const float size[3] = {std::fabs(query.x), std::fabs(query.y), std::fabs(query.z)};
    const int axis = size[0] >= size[1] && size[0] >= size[2] ? 0 : size[1] >= size[2] ? 1 : 2;
    const int face = 2 * axis + (direction[axis] < 0);
    const float m = size[axis];
    // s and t of a vector on the face, over twice the distance to it.
    const auto onFace = [&](const float v[3], float out[2]) {
        const float st[6][2] = {{-v[2], -v[1]}, {v[2], -v[1]}, {v[0], v[2]},
                                {v[0], -v[2]},  {v[0], -v[1]}, {-v[0], -v[1]}};
        out[0] = st[face][0] / (2 * m);
        out[1] = st[face][1] / (2 * m);
    };
    float place[2], dPdx[2], dPdy[2];
    onFace(direction, place);
    onFace(query.dPdx, dPdx);
    onFace(query.dPdy, dPdy);
    query.x = place[0] + 0.5f;
    query.y = place[1] + 0.5f;
    query.z = 0;
    for (int d = 0; d < 3; ++d) {
        query.dPdx[d] = d < 2 ? dPdx[d] : 0;
        query.dPdy[d] = d < 2 ? dPdy[d] : 0;
    }
    query.layer = 6 * std::max(query.layer, 0) + face;
    return query;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

TexelWords sampleTexture(cudaTextureObject_t texture, const TexelQuery& asked) {
    const TextureObject& object = textureOf(texture);
    const TexelQuery query = asked.cubemap ? onItsFace(asked) : asked;
    if (object.resource.resType == cudaResourceTypeMipmappedArray)
        return sampleMipmap(object, query);
    return sampleLevel(object, object.levels.front(), query);
}

TexelWords fetchTexture(cudaTextureObject_t texture, int x) {
    const TextureObject& object = textureOf(texture);
    const Image& image = object.levels.front();
    if (x < 0 || x >= image.size[0])
        return TexelWords{};
    return wordsOf(object, image, image.data + std::size_t(x) * image.elementBytes);
}

void* surfaceBytes(cudaSurfaceObject_t surface, int x, int y, int z, std::size_t bytes,
                   cudaSurfaceBoundaryMode mode) {
    const Image& image = reinterpret_cast<const SurfaceObject*>(surface)->image;
    const long rowBytes = long(image.size[0] * image.elementBytes);
    const int rows = image.size[1];
    const int slices = image.size[2] * image.layers;
    const bool inside = x >= 0 && x + long(bytes) <= rowBytes && y >= 0 && y < rows && z >= 0 && z < slices;
    if (!inside && mode == cudaBoundaryModeZero)
        return nullptr;
    if (!inside && mode != cudaBoundaryModeClamp) {
        char what[160];
        std::snprintf(what, sizeof what,
                      "surface access out of bounds at byte %d of row %d of slice %d, in a surface of %ld bytes by %d "
                      "rows by %d slices",
                      x, y, z, rowBytes, rows, slices);
        endGpuThreadWithFault(cudaErrorIllegalAddress, what);
    }
    const long column = std::clamp(long(x), 0L, std::max(0L, rowBytes - long(bytes)));
    const std::size_t row = std::size_t(std::clamp(y, 0, rows - 1));
    const std::size_t slice = std::size_t(std::clamp(z, 0, slices - 1));
    return const_cast<char*>(image.data) + slice * image.slicePitch + row * image.rowPitch + std::size_t(column);
}

void destroyTexturesAndSurfaces() {
    for (const void* handle : textures().takeAll())
        delete static_cast<const TextureObject*>(handle);
    for (const void* handle : surfaces().takeAll())
        delete static_cast<const SurfaceObject*>(handle);
}

}  // namespace detail
}  // namespace cpu_runtime

// Linear filtering needs float results; a normalised-float read, integers of 8 or 16 bits. A view
// of the resource in another format is not provided.
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject, const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc, const cudaResourceViewDesc* pResViewDesc) {
    return enterCall([&] {
        if (pTexObject == nullptr || pResDesc == nullptr || pTexDesc == nullptr || !validTextureDesc(*pTexDesc))
            return fail(cudaErrorInvalidValue);
        if (pResViewDesc != nullptr)
            return fail(cudaErrorNotSupported);
        auto object = std::make_unique<TextureObject>();
        object->resource = *pResDesc;
        object->texture = *pTexDesc;
        if (const cudaError_t error = imagesOf(*pResDesc, &object->levels))
            return fail(error);
        const cudaChannelFormatDesc& format = object->levels.front().format;
        const bool normalizedRead = pTexDesc->readMode == cudaReadModeNormalizedFloat;
        if (normalizedRead && format.f != cudaChannelFormatKindFloat && format.x == 32)
            return fail(cudaErrorInvalidNormSetting);
        object->readsFloats = format.f == cudaChannelFormatKindFloat || normalizedRead;
        if (pTexDesc->filterMode == cudaFilterModeLinear && !object->readsFloats)
            return fail(cudaErrorInvalidFilterSetting);
        *pTexObject = reinterpret_cast<cudaTextureObject_t>(object.get());
        textures().add(object.release());
        return cudaSuccess;
    });
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
    return enterCall([&] {
        const auto* object = reinterpret_cast<const TextureObject*>(texObject);
        if (!textures().remove(object))
            return fail(cudaErrorInvalidValue);
        delete object;
        return cudaSuccess;
    });
}

cudaError_t cudaGetTextureObjectResourceDesc(cudaResourceDesc* pResDesc, cudaTextureObject_t texObject) {
    return enterCall([&] {
        if (pResDesc == nullptr || !textures().contains(reinterpret_cast<const void*>(texObject)))
            return fail(cudaErrorInvalidValue);
        *pResDesc = textureOf(texObject).resource;
        return cudaSuccess;
    });
}

cudaError_t cudaGetTextureObjectTextureDesc(cudaTextureDesc* pTexDesc, cudaTextureObject_t texObject) {
    return enterCall([&] {
        if (pTexDesc == nullptr || !textures().contains(reinterpret_cast<const void*>(texObject)))
            return fail(cudaErrorInvalidValue);
        *pTexDesc = textureOf(texObject).texture;
        return cudaSuccess;
    });
}

// No texture has a view here.
cudaError_t cudaGetTextureObjectResourceViewDesc(cudaResourceViewDesc* pResViewDesc, cudaTextureObject_t texObject) {
    return enterCall([&] {
        if (pResViewDesc == nullptr || !textures().contains(reinterpret_cast<const void*>(texObject)))
            return fail(cudaErrorInvalidValue);
        *pResViewDesc = cudaResourceViewDesc{};
        return cudaSuccess;
    });
}

// A surface views an array made for surfaces (cudaArraySurfaceLoadStore).
cudaError_t cudaCreateSurfaceObject(cudaSurfaceObject_t* pSurfObject, const cudaResourceDesc* pResDesc) {
    return enterCall([&] {
        if (pSurfObject == nullptr || pResDesc == nullptr || pResDesc->resType != cudaResourceTypeArray)
            return fail(cudaErrorInvalidValue);
        const cudaArray_t array = pResDesc->res.array.array;
        if (!liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        if ((array->flags & cudaArraySurfaceLoadStore) == 0)
            return fail(cudaErrorInvalidValue);
        auto* object = new SurfaceObject{*pResDesc, imageOf(*array)};
        *pSurfObject = reinterpret_cast<cudaSurfaceObject_t>(object);
        surfaces().add(object);
        return cudaSuccess;
    });
}

cudaError_t cudaDestroySurfaceObject(cudaSurfaceObject_t surfObject) {
    return enterCall([&] {
        const auto* object = reinterpret_cast<const SurfaceObject*>(surfObject);
        if (!surfaces().remove(object))
            return fail(cudaErrorInvalidValue);
        delete object;
        return cudaSuccess;
    });
}

cudaError_t cudaGetSurfaceObjectResourceDesc(cudaResourceDesc* pResDesc, cudaSurfaceObject_t surfObject) {
    return enterCall([&] {
        if (pResDesc == nullptr || !surfaces().contains(reinterpret_cast<const void*>(surfObject)))
            return fail(cudaErrorInvalidValue);
        *pResDesc = reinterpret_cast<const SurfaceObject*>(surfObject)->resource;
        return cudaSuccess;
    });
}
