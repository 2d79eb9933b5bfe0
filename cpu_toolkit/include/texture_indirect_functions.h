// Device side of texture objects: tex1Dfetch, tex1D, tex2D, tex3D, their layered and
// explicit-level (Lod) forms, each as T f<T>(...) and as void f(T*, ...).
//
// As a GPU's texture units do: coordinates are addressed (wrap, clamp, mirror, border; wrap and
// mirror with normalised coordinates only, clamp otherwise), point sampling takes the texel that
// holds x, linear filtering weighs its neighbours with weights of 8 fractional bits, and texels
// are read as their elements or as normalised floats.
#pragma once

// The guard name of the real header, which helper headers test.
#define __TEXTURE_INDIRECT_FUNCTIONS_H__

#include "cpu_runtime/qualifiers.h"
#include "cpu_runtime/texels.h"

namespace cpu_runtime {
namespace detail {

template <typename T>
T sampleAs(cudaTextureObject_t texture, float x, float y, float z, int dimensions, int layer = -1,
           bool levelGiven = false, float level = 0) {
    TexelQuery query;
    query.x = x;
    query.y = y;
    query.z = z;
    query.dimensions = dimensions;
    query.layer = layer;
    query.levelGiven = levelGiven;
    query.level = level;
    return texelAs<T>(sampleTexture(texture, query));
}

}  // namespace detail
}  // namespace cpu_runtime

template <class T>
static __device__ T tex1Dfetch(cudaTextureObject_t texObject, int x) {
    return cpu_runtime::detail::texelAs<T>(cpu_runtime::detail::fetchTexture(texObject, x));
}
template <class T>
static __device__ void tex1Dfetch(T* ptr, cudaTextureObject_t obj, int x) {
    *ptr = tex1Dfetch<T>(obj, x);
}

template <class T>
static __device__ T tex1D(cudaTextureObject_t texObject, float x) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, 0, 0, 1);
}
template <class T>
static __device__ void tex1D(T* ptr, cudaTextureObject_t obj, float x) {
    *ptr = tex1D<T>(obj, x);
}

template <class T>
static __device__ T tex2D(cudaTextureObject_t texObject, float x, float y) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, 0, 2);
}
template <class T>
static __device__ void tex2D(T* ptr, cudaTextureObject_t obj, float x, float y) {
    *ptr = tex2D<T>(obj, x, y);
}
// The forms with isResident: every texel is, as there are no sparse arrays here.
template <class T>
static __device__ T tex2D(cudaTextureObject_t texObject, float x, float y, bool* isResident) {
    *isResident = true;
    return tex2D<T>(texObject, x, y);
}
template <class T>
static __device__ void tex2D(T* ptr, cudaTextureObject_t obj, float x, float y, bool* isResident) {
    *ptr = tex2D<T>(obj, x, y, isResident);
}

template <class T>
static __device__ T tex3D(cudaTextureObject_t texObject, float x, float y, float z) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, z, 3);
}
template <class T>
static __device__ void tex3D(T* ptr, cudaTextureObject_t obj, float x, float y, float z) {
    *ptr = tex3D<T>(obj, x, y, z);
}
template <class T>
static __device__ T tex3D(cudaTextureObject_t texObject, float x, float y, float z, bool* isResident) {
    *isResident = true;
    return tex3D<T>(texObject, x, y, z);
}
template <class T>
static __device__ void tex3D(T* ptr, cudaTextureObject_t obj, float x, float y, float z, bool* isResident) {
    *ptr = tex3D<T>(obj, x, y, z, isResident);
}

template <class T>
static __device__ T tex1DLayered(cudaTextureObject_t texObject, float x, int layer) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, 0, 0, 1, layer);
}
template <class T>
static __device__ void tex1DLayered(T* ptr, cudaTextureObject_t obj, float x, int layer) {
    *ptr = tex1DLayered<T>(obj, x, layer);
}

template <class T>
static __device__ T tex2DLayered(cudaTextureObject_t texObject, float x, float y, int layer) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, 0, 2, layer);
}
template <class T>
static __device__ void tex2DLayered(T* ptr, cudaTextureObject_t obj, float x, float y, int layer) {
    *ptr = tex2DLayered<T>(obj, x, y, layer);
}
template <class T>
static __device__ T tex2DLayered(cudaTextureObject_t texObject, float x, float y, int layer, bool* isResident) {
    *isResident = true;
    return tex2DLayered<T>(texObject, x, y, layer);
}
template <class T>
static __device__ void tex2DLayered(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, bool* isResident) {
    *ptr = tex2DLayered<T>(obj, x, y, layer, isResident);
}

template <class T>
static __device__ T tex1DLod(cudaTextureObject_t texObject, float x, float level) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, 0, 0, 1, -1, true, level);
}
template <class T>
static __device__ void tex1DLod(T* ptr, cudaTextureObject_t obj, float x, float level) {
    *ptr = tex1DLod<T>(obj, x, level);
}

template <class T>
static __device__ T tex2DLod(cudaTextureObject_t texObject, float x, float y, float level) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, 0, 2, -1, true, level);
}
template <class T>
static __device__ void tex2DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float level) {
    *ptr = tex2DLod<T>(obj, x, y, level);
}
template <class T>
static __device__ T tex2DLod(cudaTextureObject_t texObject, float x, float y, float level, bool* isResident) {
    *isResident = true;
    return tex2DLod<T>(texObject, x, y, level);
}
template <class T>
static __device__ void tex2DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float level, bool* isResident) {
    *ptr = tex2DLod<T>(obj, x, y, level, isResident);
}

template <class T>
static __device__ T tex3DLod(cudaTextureObject_t texObject, float x, float y, float z, float level) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, z, 3, -1, true, level);
}
template <class T>
static __device__ void tex3DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float level) {
    *ptr = tex3DLod<T>(obj, x, y, z, level);
}
template <class T>
static __device__ T tex3DLod(cudaTextureObject_t texObject, float x, float y, float z, float level, bool* isResident) {
    *isResident = true;
    return tex3DLod<T>(texObject, x, y, z, level);
}
template <class T>
static __device__ void tex3DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float level,
                                bool* isResident) {
    *ptr = tex3DLod<T>(obj, x, y, z, level, isResident);
}

template <class T>
static __device__ T tex1DLayeredLod(cudaTextureObject_t texObject, float x, int layer, float level) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, 0, 0, 1, layer, true, level);
}
template <class T>
static __device__ void tex1DLayeredLod(T* ptr, cudaTextureObject_t obj, float x, int layer, float level) {
    *ptr = tex1DLayeredLod<T>(obj, x, layer, level);
}

template <class T>
static __device__ T tex2DLayeredLod(cudaTextureObject_t texObject, float x, float y, int layer, float level) {
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, 0, 2, layer, true, level);
}
template <class T>
static __device__ void tex2DLayeredLod(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, float level) {
    *ptr = tex2DLayeredLod<T>(obj, x, y, layer, level);
}
template <class T>
static __device__ T tex2DLayeredLod(cudaTextureObject_t texObject, float x, float y, int layer, float level,
                                    bool* isResident) {
    *isResident = true;
    return tex2DLayeredLod<T>(texObject, x, y, layer, level);
}
template <class T>
static __device__ void tex2DLayeredLod(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, float level,
                                       bool* isResident) {
    *ptr = tex2DLayeredLod<T>(obj, x, y, layer, level, isResident);
}
