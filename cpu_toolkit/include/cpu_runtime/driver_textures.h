// Part of cuda.h: texture and surface objects, which are the runtime's (a CUtexObject is a
// cudaTextureObject_t that tex2D<T> and the others fetch through), and the texture and surface
// references that CUDA 12 removed, which are refused.
#pragma once

// Declares the C types and calls through which driver API code describes memory as a texture or
// surface, and the older reference calls that still compile but are refused. A caller fills a
// resource description, adds a texture description when the result is to be a texture, and passes
// them to a create call, which returns an integer handle for fetches, queries and finally the
// destroy call. The resource type decides which part of the resource union is read. The reference
// calls form a separate group with pointer handles and a deprecation warning on use.
typedef unsigned long long CUtexObject_v1;
typedef CUtexObject_v1 CUtexObject;
// Texture and surface objects are both plain unsigned long long, so the compiler accepts one where
// the other is meant. The caller has to keep them apart.
typedef unsigned long long CUsurfObject_v1;
typedef CUsurfObject_v1 CUsurfObject;
// A pointer to a struct left incomplete here, so code using this header can pass the handle on but
// not look inside. Unlike the object handles, texture and surface references are distinct types,
// and mixing them fails to compile.
typedef struct CUtexref_st* CUtexref;
typedef struct CUsurfref_st* CUsurfref;

// The runtime's cudaTextureAddressMode and cudaTextureFilterMode, with the same values.
typedef enum CUaddress_mode_enum {
    // In CUDA's terms, a normalised coordinate of 1.25 reads at 0.25 when wrapped, at the last
    // texel when clamped, at 0.75 when mirrored, and gives the border colour in border mode.
    CU_TR_ADDRESS_MODE_WRAP = 0,
    CU_TR_ADDRESS_MODE_CLAMP = 1,
    CU_TR_ADDRESS_MODE_MIRROR = 2,
    CU_TR_ADDRESS_MODE_BORDER = 3,
} CUaddress_mode;

// Used twice in a texture description: within one image and between mipmap levels. CUDA puts texel
// centres at halves, so a linear 1-D fetch at unnormalised x = 2.0 gives the mean of texels 1 and
// 2, while x = 1.5 gives texel 1 alone.
typedef enum CUfilter_mode_enum {
    CU_TR_FILTER_MODE_POINT = 0,
    CU_TR_FILTER_MODE_LINEAR = 1,
} CUfilter_mode;

// The tag of the resource union: each value pairs with one member of res, in the order array,
// mipmap, linear, pitch2D. Since ARRAY is 0, a zeroed description claims to be an array with a
// null handle, not an empty resource.
typedef enum CUresourcetype_enum {
    CU_RESOURCE_TYPE_ARRAY = 0x00,
    CU_RESOURCE_TYPE_MIPMAPPED_ARRAY = 0x01,
    CU_RESOURCE_TYPE_LINEAR = 0x02,
    CU_RESOURCE_TYPE_PITCH2D = 0x03,
} CUresourcetype;

// The uncompressed formats run in threes, for 1, 2 and 4 channels, so 0x0a to 0x0c are signed
// 16-bit. There is no three-channel format. Block-compressed formats start at 0x19.
typedef enum CUresourceViewFormat_enum {
    CU_RES_VIEW_FORMAT_NONE = 0x00,
    CU_RES_VIEW_FORMAT_UINT_1X8 = 0x01,
    CU_RES_VIEW_FORMAT_UINT_2X8 = 0x02,
    CU_RES_VIEW_FORMAT_UINT_4X8 = 0x03,
    CU_RES_VIEW_FORMAT_SINT_1X8 = 0x04,
    CU_RES_VIEW_FORMAT_SINT_2X8 = 0x05,
    CU_RES_VIEW_FORMAT_SINT_4X8 = 0x06,
    CU_RES_VIEW_FORMAT_UINT_1X16 = 0x07,
    CU_RES_VIEW_FORMAT_UINT_2X16 = 0x08,
    CU_RES_VIEW_FORMAT_UINT_4X16 = 0x09,
    CU_RES_VIEW_FORMAT_SINT_1X16 = 0x0a,
    CU_RES_VIEW_FORMAT_SINT_2X16 = 0x0b,
    CU_RES_VIEW_FORMAT_SINT_4X16 = 0x0c,
    CU_RES_VIEW_FORMAT_UINT_1X32 = 0x0d,
    CU_RES_VIEW_FORMAT_UINT_2X32 = 0x0e,
    CU_RES_VIEW_FORMAT_UINT_4X32 = 0x0f,
    CU_RES_VIEW_FORMAT_SINT_1X32 = 0x10,
    CU_RES_VIEW_FORMAT_SINT_2X32 = 0x11,
    CU_RES_VIEW_FORMAT_SINT_4X32 = 0x12,
    CU_RES_VIEW_FORMAT_FLOAT_1X16 = 0x13,
    CU_RES_VIEW_FORMAT_FLOAT_2X16 = 0x14,
    CU_RES_VIEW_FORMAT_FLOAT_4X16 = 0x15,
    CU_RES_VIEW_FORMAT_FLOAT_1X32 = 0x16,
    CU_RES_VIEW_FORMAT_FLOAT_2X32 = 0x17,
    CU_RES_VIEW_FORMAT_FLOAT_4X32 = 0x18,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC1 = 0x19,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC2 = 0x1a,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC3 = 0x1b,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC4 = 0x1c,
    CU_RES_VIEW_FORMAT_SIGNED_BC4 = 0x1d,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC5 = 0x1e,
    CU_RES_VIEW_FORMAT_SIGNED_BC5 = 0x1f,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC6H = 0x20,
    CU_RES_VIEW_FORMAT_SIGNED_BC6H = 0x21,
    CU_RES_VIEW_FORMAT_UNSIGNED_BC7 = 0x22,
} CUresourceViewFormat;

// What a texture or surface object views; a linear or pitched resource's elements are
// numChannels channels of format.
typedef struct CUDA_RESOURCE_DESC_st {
    // Set this together with the matching member of res. The members share storage, so a wrong tag
    // makes a handle be read as an address or the reverse.
    CUresourcetype resType;
    union {
        struct {
            CUarray hArray;
        } array;
        struct {
            CUmipmappedArray hMipmappedArray;
        } mipmap;
        struct {
            CUdeviceptr devPtr;
            CUarray_format format;
            unsigned int numChannels;
            // Counted in bytes, unlike the width of pitch2D: 1024 elements of four 32-bit channels
            // need 1024 * 4 * 4 = 16384.
            size_t sizeInBytes;
        } linear;
        struct {
            CUdeviceptr devPtr;
            CUarray_format format;
            unsigned int numChannels;
            // Width is in elements and the pitch in bytes. With four 8-bit channels, a width of
            // 100 fills 400 bytes of each row, so the pitch cannot be less than 400; element (x,
            // y) starts at devPtr + y * pitchInBytes + x * 4.
            size_t width;
            size_t height;
            size_t pitchInBytes;
        } pitch2D;
        struct {
            // With 4-byte ints this holds the union at 128 bytes, more than any other member
            // needs, so the offset of flags does not depend on the resource type.
            int reserved[32];
        } reserved;
    } res;
    unsigned int flags;  // must be 0
} CUDA_RESOURCE_DESC_v1;
typedef CUDA_RESOURCE_DESC_v1 CUDA_RESOURCE_DESC;

// Unlike the runtime's texture description, the driver's reads 8- and 16-bit integers as
// normalised floats unless CU_TRSF_READ_AS_INTEGER asks for the integers (32-bit ones are always
// read as they are).
#define CU_TRSF_READ_AS_INTEGER 0x01
// Coordinates then run from 0 to 1 over the extent rather than in texels: for a width of 256, x =
// 0.5 means texel position 128. The flags are separate bits to be combined with |, so this one
// with CU_TRSF_READ_AS_INTEGER is 0x03.
#define CU_TRSF_NORMALIZED_COORDINATES 0x02
#define CU_TRSF_SRGB 0x10
#define CU_TRSF_DISABLE_TRILINEAR_OPTIMIZATION 0x20
#define CU_TRSF_SEAMLESS_CUBEMAP 0x40

typedef struct CUDA_TEXTURE_DESC_st {
    // One mode per dimension, in the order x, y, z.
    CUaddress_mode addressMode[3];
    CUfilter_mode filterMode;
    // With 0, an unsigned 8-bit channel holding 255 is fetched as 1.0f; with
    // CU_TRSF_READ_AS_INTEGER it is fetched as 255.
    unsigned int flags;  // CU_TRSF_*
    unsigned int maxAnisotropy;
    CUfilter_mode mipmapFilterMode;
    // In CUDA the bias is added to the level before the clamps apply: level 2.0 with bias 0.5 and
    // a maximum of 2.0 reads level 2.0. A zeroed description has a maximum of 0, which holds
    // mipmapped fetches at the first level.
    float mipmapLevelBias;
    float minMipmapLevelClamp;
    float maxMipmapLevelClamp;
    float borderColor[4];
    int reserved[12];
} CUDA_TEXTURE_DESC_v1;
typedef CUDA_TEXTURE_DESC_v1 CUDA_TEXTURE_DESC;

// A view of a resource in another format: not provided (CUDA_ERROR_NOT_SUPPORTED), as with the
// runtime's.
typedef struct CUDA_RESOURCE_VIEW_DESC_st {
    CUresourceViewFormat format;
    size_t width;
    size_t height;
    size_t depth;
    unsigned int firstMipmapLevel;
    unsigned int lastMipmapLevel;
    unsigned int firstLayer;
    unsigned int lastLayer;
    unsigned int reserved[16];
} CUDA_RESOURCE_VIEW_DESC_v1;
typedef CUDA_RESOURCE_VIEW_DESC_v1 CUDA_RESOURCE_VIEW_DESC;

// Texture and surface objects: the runtime's.
CUresult CUDAAPI cuTexObjectCreate(CUtexObject* pTexObject, const CUDA_RESOURCE_DESC* pResDesc,
                                   const CUDA_TEXTURE_DESC* pTexDesc, const CUDA_RESOURCE_VIEW_DESC* pResViewDesc);
// Ends the view only. The array or memory behind it belongs to whoever allocated it and has to
// outlive the last fetch through the object.
CUresult CUDAAPI cuTexObjectDestroy(CUtexObject texObject);
CUresult CUDAAPI cuTexObjectGetResourceDesc(CUDA_RESOURCE_DESC* pResDesc, CUtexObject texObject);
CUresult CUDAAPI cuTexObjectGetTextureDesc(CUDA_TEXTURE_DESC* pTexDesc, CUtexObject texObject);
CUresult CUDAAPI cuTexObjectGetResourceViewDesc(CUDA_RESOURCE_VIEW_DESC* pResViewDesc, CUtexObject texObject);
// Takes no texture description, because surface reads and writes neither filter nor normalise.
CUresult CUDAAPI cuSurfObjectCreate(CUsurfObject* pSurfObject, const CUDA_RESOURCE_DESC* pResDesc);
CUresult CUDAAPI cuSurfObjectDestroy(CUsurfObject surfObject);
CUresult CUDAAPI cuSurfObjectGetResourceDesc(CUDA_RESOURCE_DESC* pResDesc, CUsurfObject surfObject);

// Texture and surface references, deprecated since CUDA 11 and gone from CUDA 12's runtime and
// device code: a reference is reached only from a module's code, which is not run here. Each call
// answers CUDA_ERROR_NOT_SUPPORTED with one line on stderr naming texture objects.
#define CU_TRSA_OVERRIDE_FORMAT 0x01
#define CU_PARAM_TR_DEFAULT -1
// These renames come before the declarations below, so both the declarations and callers' code use
// the suffixed symbols. A definition built without this header must spell out the suffix. The 2D
// name is a token of its own, untouched by the first macro, and goes to _v3.
#define cuTexRefSetAddress cuTexRefSetAddress_v2
#define cuTexRefGetAddress cuTexRefGetAddress_v2
#define cuTexRefSetAddress2D cuTexRefSetAddress2D_v3
// Warns at compile time wherever a marked function is used, while the code still builds unless
// warnings are errors. It is undefined after the last reference call so that it does not reach
// including code.
#define CPU_RUNTIME_TEXTURE_REFERENCE __attribute__((deprecated("texture and surface references were removed in CUDA 12; use texture and surface objects (cuTexObjectCreate, cuSurfObjectCreate)")))
// This call and cuTexRefCreate are where a caller would obtain a texture reference. As both are
// refused, no usable CUtexref exists to pass to the setters and getters below.
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuModuleGetTexRef(CUtexref* pTexRef, CUmodule hmod, const char* name);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuModuleGetSurfRef(CUsurfref* pSurfRef, CUmodule hmod, const char* name);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuParamSetTexRef(CUfunction hfunc, int texunit, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefCreate(CUtexref* pTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefDestroy(CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetArray(CUtexref hTexRef, CUarray hArray, unsigned int Flags);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetMipmappedArray(CUtexref hTexRef, CUmipmappedArray hMipmappedArray,
                                                                         unsigned int Flags);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetAddress(size_t* ByteOffset, CUtexref hTexRef, CUdeviceptr dptr,
                                                                  size_t bytes);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetAddress2D(CUtexref hTexRef, const CUDA_ARRAY_DESCRIPTOR* desc,
                                                                    CUdeviceptr dptr, size_t Pitch);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetFormat(CUtexref hTexRef, CUarray_format fmt,
                                                                 int NumPackedComponents);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetAddressMode(CUtexref hTexRef, int dim, CUaddress_mode am);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetFilterMode(CUtexref hTexRef, CUfilter_mode fm);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetMipmapFilterMode(CUtexref hTexRef, CUfilter_mode fm);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetMipmapLevelBias(CUtexref hTexRef, float bias);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetMipmapLevelClamp(CUtexref hTexRef, float minMipmapLevelClamp,
                                                                           float maxMipmapLevelClamp);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetMaxAnisotropy(CUtexref hTexRef, unsigned int maxAniso);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetBorderColor(CUtexref hTexRef, float* pBorderColor);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefSetFlags(CUtexref hTexRef, unsigned int Flags);
// As with the other getters here, test the CUresult before reading the output, since a refused
// call has no value to report.
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetAddress(CUdeviceptr* pdptr, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetArray(CUarray* phArray, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetMipmappedArray(CUmipmappedArray* phMipmappedArray,
                                                                         CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetAddressMode(CUaddress_mode* pam, CUtexref hTexRef, int dim);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetFilterMode(CUfilter_mode* pfm, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetFormat(CUarray_format* pFormat, int* pNumChannels,
                                                                 CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetMipmapFilterMode(CUfilter_mode* pfm, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetMipmapLevelBias(float* pbias, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetMipmapLevelClamp(float* pminMipmapLevelClamp,
                                                                           float* pmaxMipmapLevelClamp,
                                                                           CUtexref hTexRef);
// The getter takes int* although the setter takes unsigned int, as in NVIDIA's API; changing it
// would stop existing callers from compiling as C++.
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetMaxAnisotropy(int* pmaxAniso, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetBorderColor(float* pBorderColor, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuTexRefGetFlags(unsigned int* pFlags, CUtexref hTexRef);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuSurfRefSetArray(CUsurfref hSurfRef, CUarray hArray, unsigned int Flags);
CPU_RUNTIME_TEXTURE_REFERENCE CUresult CUDAAPI cuSurfRefGetArray(CUarray* phArray, CUsurfref hSurfRef);
#undef CPU_RUNTIME_TEXTURE_REFERENCE

// The runtime's cudaDeviceGetTexture1DLinearMaxWidth, for a format the arrays hold.
CUresult CUDAAPI cuDeviceGetTexture1DLinearMaxWidth(size_t* maxWidthInElements, CUarray_format format,
                                                    unsigned numChannels, CUdevice dev);
