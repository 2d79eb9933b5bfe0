// The driver API's texture and surface objects, which are the runtime's (textures.cpp): its
// descriptions are translated to the runtime's and back. Texture and surface references are
// refused, as CUDA 12 removed them.
#include "arrays.h"
#include "driver.h"

#include <cstdio>
#include <type_traits>

using namespace cpu_runtime::detail;

namespace {

// Lets the runtime own the texture and surface objects while callers keep to the driver's
// structures. Both creations start with runtimeResourceOf, which refuses nonzero flags and unknown
// types; a texture then needs its elements' format from formatOf, because the driver's read mode
// depends on it. The queries go the other way: the runtime answers into a local description, which
// is translated into the caller's only after success. Calls on references share one refusal,
// referenceRemoved, and touch no object.
CUresult runtimeResourceOf(const CUDA_RESOURCE_DESC& d, cudaResourceDesc* resource) {
    if (d.flags != 0)
        return CUDA_ERROR_INVALID_VALUE;
    *resource = cudaResourceDesc{};
    // The cast relies on both enums giving the same resource the same number. It runs before the
    // type is checked, so an unknown value is stored too, but the call then fails at the end of
    // the switch.
    resource->resType = static_cast<cudaResourceType>(d.resType);
    switch (d.resType) {
    // The handle is converted without asking whether the array is live; for textures, formatOf
    // asks that afterwards.
    case CU_RESOURCE_TYPE_ARRAY: resource->res.array.array = runtimeArray(d.res.array.hArray); return CUDA_SUCCESS;
    case CU_RESOURCE_TYPE_MIPMAPPED_ARRAY:
        resource->res.mipmap.mipmap = runtimeMipmappedArray(d.res.mipmap.hMipmappedArray);
        return CUDA_SUCCESS;
    case CU_RESOURCE_TYPE_LINEAR:
        resource->res.linear.devPtr = address(d.res.linear.devPtr);
        resource->res.linear.sizeInBytes = d.res.linear.sizeInBytes;
        // The conversion's result is the function's own, so a format or channel count that
        // channelFormatOf refuses fails the whole creation.
        return channelFormatOf(d.res.linear.format, d.res.linear.numChannels, &resource->res.linear.desc);
    case CU_RESOURCE_TYPE_PITCH2D: {
        const auto& pitched = d.res.pitch2D;
        resource->res.pitch2D.devPtr = address(pitched.devPtr);
        resource->res.pitch2D.width = pitched.width;
        resource->res.pitch2D.height = pitched.height;
        resource->res.pitch2D.pitchInBytes = pitched.pitchInBytes;
        return channelFormatOf(pitched.format, pitched.numChannels, &resource->res.pitch2D.desc);
    }
    }
    // Reached when resType matches no case. The switch has no default, so a compiler can warn when
    // an enumerator is not handled.
    return CUDA_ERROR_INVALID_VALUE;
}

CUDA_RESOURCE_DESC driverResourceOf(const cudaResourceDesc& resource) {
    // Zeroing leaves `flags` at 0, the one value runtimeResourceOf accepts, so an answered
    // description can be used to create another object.
    CUDA_RESOURCE_DESC d{};
    d.resType = static_cast<CUresourcetype>(resource.resType);
    switch (resource.resType) {
    case cudaResourceTypeArray: d.res.array.hArray = driverArray(resource.res.array.array); break;
    case cudaResourceTypeMipmappedArray:
        d.res.mipmap.hMipmappedArray = driverMipmappedArray(resource.res.mipmap.mipmap);
        break;
    case cudaResourceTypeLinear:
        d.res.linear.devPtr = deviceAddress(resource.res.linear.devPtr);
        d.res.linear.sizeInBytes = resource.res.linear.sizeInBytes;
        // The reverse of channelFormatOf: one channel description becomes the driver's pair of
        // element format and channel count.
        arrayFormatOf(resource.res.linear.desc, &d.res.linear.format, &d.res.linear.numChannels);
        break;
    case cudaResourceTypePitch2D:
        d.res.pitch2D.devPtr = deviceAddress(resource.res.pitch2D.devPtr);
        d.res.pitch2D.width = resource.res.pitch2D.width;
        d.res.pitch2D.height = resource.res.pitch2D.height;
        d.res.pitch2D.pitchInBytes = resource.res.pitch2D.pitchInBytes;
        arrayFormatOf(resource.res.pitch2D.desc, &d.res.pitch2D.format, &d.res.pitch2D.numChannels);
        break;
    }
    return d;
}

// The format of the resource's elements; false when it is an array that is not live.
bool formatOf(const cudaResourceDesc& resource, cudaChannelFormatDesc* format) {
    switch (resource.resType) {
    case cudaResourceTypeArray:
        // The check must come first, since the format is read through the array's pointer.
        if (!liveArray(resource.res.array.array))
            return false;
        *format = resource.res.array.array->format;
        return true;
    case cudaResourceTypeMipmappedArray:
        // The first level answers for the whole mipmapped array, as its levels share one format;
        // front() needs at least one level to exist.
        if (!liveMipmappedArray(resource.res.mipmap.mipmap))
            return false;
        *format = resource.res.mipmap.mipmap->levels.front()->format;
        return true;
    // Linear and pitched memory carry their format in the description, so no liveness is checked
    // for them.
    case cudaResourceTypeLinear: *format = resource.res.linear.desc; return true;
    case cudaResourceTypePitch2D: *format = resource.res.pitch2D.desc; return true;
    }
    return false;
}

// The driver reads integers of 8 and 16 bits as normalised floats unless asked for the integers.
bool readsNormalised(const cudaChannelFormatDesc& format, unsigned flags) {
    // With flags 0, an unsigned 8-bit element (x = 8) is normalised, so 255 reads as 1.0. A 32-bit
    // integer fails x < 32 and stays an integer; a 16-bit float is excluded by its kind. The width
    // is judged by the first channel alone.
    return (flags & CU_TRSF_READ_AS_INTEGER) == 0 && format.f != cudaChannelFormatKindFloat && format.x < 32;
}

// Ties a driver flag to the runtime's int field by a pointer to member, so one table serves both
// directions of the translation.
struct FlagOfField {
    unsigned flag;
    int cudaTextureDesc::*field;
};

// CU_TRSF_READ_AS_INTEGER is not here because it maps to readMode, and that depends on the element
// format as well. A flag that matches a single int field needs just a row in this table.
constexpr FlagOfField textureFlags[] = {
    {CU_TRSF_NORMALIZED_COORDINATES, &cudaTextureDesc::normalizedCoords},
    {CU_TRSF_SRGB, &cudaTextureDesc::sRGB},
    {CU_TRSF_DISABLE_TRILINEAR_OPTIMIZATION, &cudaTextureDesc::disableTrilinearOptimization},
    {CU_TRSF_SEAMLESS_CUBEMAP, &cudaTextureDesc::seamlessCubemap},
};

// The fields that both APIs' texture descriptions have, under the same names and with enums of the
// same values, from one to the other.
template <typename To, typename From>
To withSharedTextureFields(const From& from) {
    // Fields that are not shared, such as the runtime's readMode and the driver's flags, start at
    // zero; the callers below set them.
    To to{};
    // One mode for each of up to three coordinates. decltype of an array element is a reference,
    // which has to be removed before it can name the enum to cast to.
    for (int i = 0; i < 3; ++i)
        to.addressMode[i] = static_cast<std::remove_reference_t<decltype(to.addressMode[i])>>(from.addressMode[i]);
    to.filterMode = static_cast<decltype(to.filterMode)>(from.filterMode);
    for (int i = 0; i < 4; ++i)
        to.borderColor[i] = from.borderColor[i];
    to.maxAnisotropy = from.maxAnisotropy;
    to.mipmapFilterMode = static_cast<decltype(to.mipmapFilterMode)>(from.mipmapFilterMode);
    to.mipmapLevelBias = from.mipmapLevelBias;
    to.minMipmapLevelClamp = from.minMipmapLevelClamp;
    to.maxMipmapLevelClamp = from.maxMipmapLevelClamp;
    return to;
}

cudaTextureDesc runtimeTextureOf(const CUDA_TEXTURE_DESC& d, const cudaChannelFormatDesc& format) {
    cudaTextureDesc texture = withSharedTextureFields<cudaTextureDesc>(d);
    // The read mode combines flags and format: flags 0 gives normalised floats for 8-bit integers,
    // but the element type for floats and 32-bit integers.
    texture.readMode = readsNormalised(format, d.flags) ? cudaReadModeNormalizedFloat : cudaReadModeElementType;
    // The comparison stores exactly 1 or 0 in the int field, whatever the bit's position in the
    // flags.
    for (const FlagOfField& f : textureFlags)
        texture.*f.field = (d.flags & f.flag) != 0;
    return texture;
}

// Integers read as they are are CU_TRSF_READ_AS_INTEGER.
CUDA_TEXTURE_DESC driverTextureOf(const cudaTextureDesc& texture, const cudaChannelFormatDesc& format) {
    CUDA_TEXTURE_DESC d = withSharedTextureFields<CUDA_TEXTURE_DESC>(texture);
    // A 32-bit integer texture created with flags 0 has the element read mode, so it is reported
    // with CU_TRSF_READ_AS_INTEGER. Creating from that description gives the same read mode again.
    // Float textures do not get the flag.
    const bool integers = format.f != cudaChannelFormatKindFloat && texture.readMode == cudaReadModeElementType;
    d.flags = integers ? CU_TRSF_READ_AS_INTEGER : 0;
    // Adds to the flag set above, so this must stay after the assignment to d.flags.
    for (const FlagOfField& f : textureFlags)
        d.flags |= texture.*f.field != 0 ? f.flag : 0;
    return d;
}

// The views of both APIs have the same fields, and formats of the same values.
template <typename To, typename From>
To viewOf(const From& from) {
    // Used in both directions: driver to runtime on creation, runtime to driver in
    // cuTexObjectGetResourceViewDesc. Fields not copied below, such as reserved ones, stay zero.
    To to{};
    to.format = static_cast<decltype(to.format)>(from.format);
    to.width = from.width;
    to.height = from.height;
    to.depth = from.depth;
    to.firstMipmapLevel = from.firstMipmapLevel;
    to.lastMipmapLevel = from.lastMipmapLevel;
    to.firstLayer = from.firstLayer;
    to.lastLayer = from.lastLayer;
    return to;
}

// A texture object's resource, which the runtime answers, and its elements' format.
CUresult textureResource(CUtexObject texObject, cudaResourceDesc* resource, cudaChannelFormatDesc* format) {
    // The resource must be fetched first, as formatOf reads the type and pointers that the runtime
    // fills in here.
    if (const CUresult r = inContext([&] { return cudaGetTextureObjectResourceDesc(resource, texObject); }))
        return r;
    return formatOf(*resource, format) ? CUDA_SUCCESS : CUDA_ERROR_INVALID_HANDLE;
}

// The message appears only once initialisedFor has passed; before that its error is returned. The
// callers' arguments are unnamed, so they are neither checked nor written.
CUresult referenceRemoved(const char* call) {
    if (const CUresult r = initialisedFor(true))
        return r;
    std::fprintf(stderr,
                 "ERROR: %s: texture and surface references were removed in CUDA 12: use texture and surface "
                 "objects (cuTexObjectCreate, cuSurfObjectCreate) (CUDA_ERROR_NOT_SUPPORTED)\n",
                 call);
    return CUDA_ERROR_NOT_SUPPORTED;
}

}  // namespace

extern "C" {

// ---- Texture objects

CUresult cuTexObjectCreate(CUtexObject* pTexObject, const CUDA_RESOURCE_DESC* pResDesc,
                           const CUDA_TEXTURE_DESC* pTexDesc, const CUDA_RESOURCE_VIEW_DESC* pResViewDesc) {
    // Checked before the descriptions are read, so its error comes ahead of those for bad
    // arguments.
    if (const CUresult r = initialisedFor(true))
        return r;
    // The view is optional and so is missing from this test.
    if (pTexObject == nullptr || pResDesc == nullptr || pTexDesc == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    cudaResourceDesc resource;
    if (const CUresult r = runtimeResourceOf(*pResDesc, &resource))
        return r;
    cudaChannelFormatDesc format;
    // This is where a texture on an array that is not live is refused, before the runtime is asked
    // to create anything.
    if (!formatOf(resource, &format))
        return CUDA_ERROR_INVALID_HANDLE;
    const cudaTextureDesc texture = runtimeTextureOf(*pTexDesc, format);
    // The empty view is a placeholder when the caller gave none. The call below then passes null,
    // so the runtime sees no view instead of one with zero width.
    const cudaResourceViewDesc view = pResViewDesc != nullptr ? viewOf<cudaResourceViewDesc>(*pResViewDesc) : cudaResourceViewDesc{};
    return throughRuntime([&] {
        return cudaCreateTextureObject(pTexObject, &resource, &texture, pResViewDesc != nullptr ? &view : nullptr);
    });
}

CUresult cuTexObjectDestroy(CUtexObject texObject) {
    return inContext([&] { return cudaDestroyTextureObject(texObject); });
}

CUresult cuTexObjectGetResourceDesc(CUDA_RESOURCE_DESC* pResDesc, CUtexObject texObject) {
    // A null pointer is reported through inContext, the same route as the runtime's own errors, so
    // the code returned is a driver code.
    if (pResDesc == nullptr)
        return inContext([] { return cudaErrorInvalidValue; });
    cudaResourceDesc resource;
    cudaChannelFormatDesc format;
    // The format is not used here, but fetching it means that a texture whose array is no longer
    // live is refused instead of described.
    if (const CUresult r = textureResource(texObject, &resource, &format))
        return r;
    *pResDesc = driverResourceOf(resource);
    return CUDA_SUCCESS;
}

CUresult cuTexObjectGetTextureDesc(CUDA_TEXTURE_DESC* pTexDesc, CUtexObject texObject) {
    if (pTexDesc == nullptr)
        return inContext([] { return cudaErrorInvalidValue; });
    cudaResourceDesc resource;
    cudaChannelFormatDesc format;
    // The format is needed as well as the texture description: driverTextureOf sets
    // CU_TRSF_READ_AS_INTEGER only for integer elements.
    if (const CUresult r = textureResource(texObject, &resource, &format))
        return r;
    cudaTextureDesc texture;
    if (const CUresult r = throughRuntime([&] { return cudaGetTextureObjectTextureDesc(&texture, texObject); }))
        return r;
    *pTexDesc = driverTextureOf(texture, format);
    return CUDA_SUCCESS;
}

CUresult cuTexObjectGetResourceViewDesc(CUDA_RESOURCE_VIEW_DESC* pResViewDesc, CUtexObject texObject) {
    cudaResourceViewDesc view;
    // A null pointer is passed on as null for the runtime to refuse. The write after this block
    // has no check of its own, so it depends on that error.
    if (const CUresult r = inContext([&] {
            return cudaGetTextureObjectResourceViewDesc(pResViewDesc != nullptr ? &view : nullptr, texObject);
        }))
        return r;
    *pResViewDesc = viewOf<CUDA_RESOURCE_VIEW_DESC>(view);
    return CUDA_SUCCESS;
}

// ---- Surface objects

CUresult cuSurfObjectCreate(CUsurfObject* pSurfObject, const CUDA_RESOURCE_DESC* pResDesc) {
    if (const CUresult r = initialisedFor(true))
        return r;
    // Only the description is checked, because it is read here; pSurfObject goes to the runtime as
    // it is.
    if (pResDesc == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    cudaResourceDesc resource;
    if (const CUresult r = runtimeResourceOf(*pResDesc, &resource))
        return r;
    // A surface has no read mode to work out, so formatOf is not called, and whether the array is
    // live is left to the runtime.
    return throughRuntime([&] { return cudaCreateSurfaceObject(pSurfObject, &resource); });
}

CUresult cuSurfObjectDestroy(CUsurfObject surfObject) {
    return inContext([&] { return cudaDestroySurfaceObject(surfObject); });
}

CUresult cuSurfObjectGetResourceDesc(CUDA_RESOURCE_DESC* pResDesc, CUsurfObject surfObject) {
    cudaResourceDesc resource;
    // Works as in cuTexObjectGetResourceViewDesc: a null pResDesc must come back as an error
    // before the write below.
    if (const CUresult r = inContext([&] {
            return cudaGetSurfaceObjectResourceDesc(pResDesc != nullptr ? &resource : nullptr, surfObject);
        }))
        return r;
    *pResDesc = driverResourceOf(resource);
    return CUDA_SUCCESS;
}

// ---- Texture and surface references

CUresult cuModuleGetTexRef(CUtexref*, CUmodule, const char*) { return referenceRemoved("cuModuleGetTexRef"); }
CUresult cuModuleGetSurfRef(CUsurfref*, CUmodule, const char*) { return referenceRemoved("cuModuleGetSurfRef"); }
CUresult cuParamSetTexRef(CUfunction, int, CUtexref) { return referenceRemoved("cuParamSetTexRef"); }
// No handle is written, so the caller's variable keeps its earlier value; the same holds for the
// results of the cuTexRefGet calls.
CUresult cuTexRefCreate(CUtexref*) { return referenceRemoved("cuTexRefCreate"); }
CUresult cuTexRefDestroy(CUtexref) { return referenceRemoved("cuTexRefDestroy"); }
CUresult cuTexRefSetArray(CUtexref, CUarray, unsigned int) { return referenceRemoved("cuTexRefSetArray"); }
CUresult cuTexRefSetMipmappedArray(CUtexref, CUmipmappedArray, unsigned int) {
    return referenceRemoved("cuTexRefSetMipmappedArray");
}
// The printed name leaves out the version suffix, as programs call it through the macro in cuda.h.
CUresult cuTexRefSetAddress_v2(size_t*, CUtexref, CUdeviceptr, size_t) { return referenceRemoved("cuTexRefSetAddress"); }
CUresult cuTexRefSetAddress2D_v3(CUtexref, const CUDA_ARRAY_DESCRIPTOR*, CUdeviceptr, size_t) {
    return referenceRemoved("cuTexRefSetAddress2D");
}
CUresult cuTexRefSetFormat(CUtexref, CUarray_format, int) { return referenceRemoved("cuTexRefSetFormat"); }
CUresult cuTexRefSetAddressMode(CUtexref, int, CUaddress_mode) { return referenceRemoved("cuTexRefSetAddressMode"); }
CUresult cuTexRefSetFilterMode(CUtexref, CUfilter_mode) { return referenceRemoved("cuTexRefSetFilterMode"); }
CUresult cuTexRefSetMipmapFilterMode(CUtexref, CUfilter_mode) { return referenceRemoved("cuTexRefSetMipmapFilterMode"); }
CUresult cuTexRefSetMipmapLevelBias(CUtexref, float) { return referenceRemoved("cuTexRefSetMipmapLevelBias"); }
CUresult cuTexRefSetMipmapLevelClamp(CUtexref, float, float) { return referenceRemoved("cuTexRefSetMipmapLevelClamp"); }
CUresult cuTexRefSetMaxAnisotropy(CUtexref, unsigned int) { return referenceRemoved("cuTexRefSetMaxAnisotropy"); }
CUresult cuTexRefSetBorderColor(CUtexref, float*) { return referenceRemoved("cuTexRefSetBorderColor"); }
CUresult cuTexRefSetFlags(CUtexref, unsigned int) { return referenceRemoved("cuTexRefSetFlags"); }
CUresult cuTexRefGetAddress_v2(CUdeviceptr*, CUtexref) { return referenceRemoved("cuTexRefGetAddress"); }
CUresult cuTexRefGetArray(CUarray*, CUtexref) { return referenceRemoved("cuTexRefGetArray"); }
CUresult cuTexRefGetMipmappedArray(CUmipmappedArray*, CUtexref) { return referenceRemoved("cuTexRefGetMipmappedArray"); }
CUresult cuTexRefGetAddressMode(CUaddress_mode*, CUtexref, int) { return referenceRemoved("cuTexRefGetAddressMode"); }
CUresult cuTexRefGetFilterMode(CUfilter_mode*, CUtexref) { return referenceRemoved("cuTexRefGetFilterMode"); }
CUresult cuTexRefGetFormat(CUarray_format*, int*, CUtexref) { return referenceRemoved("cuTexRefGetFormat"); }
CUresult cuTexRefGetMipmapFilterMode(CUfilter_mode*, CUtexref) { return referenceRemoved("cuTexRefGetMipmapFilterMode"); }
CUresult cuTexRefGetMipmapLevelBias(float*, CUtexref) { return referenceRemoved("cuTexRefGetMipmapLevelBias"); }
CUresult cuTexRefGetMipmapLevelClamp(float*, float*, CUtexref) { return referenceRemoved("cuTexRefGetMipmapLevelClamp"); }
CUresult cuTexRefGetMaxAnisotropy(int*, CUtexref) { return referenceRemoved("cuTexRefGetMaxAnisotropy"); }
CUresult cuTexRefGetBorderColor(float*, CUtexref) { return referenceRemoved("cuTexRefGetBorderColor"); }
CUresult cuTexRefGetFlags(unsigned int*, CUtexref) { return referenceRemoved("cuTexRefGetFlags"); }
CUresult cuSurfRefSetArray(CUsurfref, CUarray, unsigned int) { return referenceRemoved("cuSurfRefSetArray"); }
CUresult cuSurfRefGetArray(CUarray*, CUsurfref) { return referenceRemoved("cuSurfRefGetArray"); }

}  // extern "C"
