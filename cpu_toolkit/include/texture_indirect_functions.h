// Device side of texture objects: tex1Dfetch, tex1D, tex2D, tex3D, texCubemap, their layered,
// explicit-level (Lod) and derivative (Grad) forms, and tex2Dgather, each as T f<T>(...) and as
// void f(T*, ...).
//
// As a GPU's texture units do: coordinates are addressed (wrap, clamp, mirror, border; wrap and
// mirror with normalised coordinates only, clamp otherwise), point sampling takes the texel that
// holds x, linear filtering weighs its neighbours with weights of 8 fractional bits, and texels
// are read as their elements or as normalised floats. A cubemap's direction picks its face as the
// Programming Guide's table does, and is clamped within the face; the derivatives of the Grad
// forms choose a mipmap level as log2 of the longer one, in texels of the first level.
#pragma once

// The guard name of the real header, which helper headers test.
#define __TEXTURE_INDIRECT_FUNCTIONS_H__

#include "cpu_runtime/qualifiers.h"
#include "cpu_runtime/texels.h"

namespace cpu_runtime {
namespace detail {

// The query of a fetch at x (y, z) in `dimensions`, of `layer` (-1: none).
inline TexelQuery at(float x, float y, float z, int dimensions, int layer = -1) {
    // The members not set below (the cubemap flag, level, derivatives and gather component) stay
    // as TexelQuery itself starts them. Callers that need them set them on the returned copy
    // before sampling.
    TexelQuery query;
    query.x = x;
    query.y = y;
    query.z = z;
    query.dimensions = dimensions;
    query.layer = layer;
    return query;
}

// The query of a cubemap fetch, of `layer` of a layered one.
inline TexelQuery cubemapQuery(float x, float y, float z, int layer = -1) {
    // Two dimensions although three coordinates are given: x, y and z form a direction, and what
    // is sampled in the end is a square face. The cubemap flag is what tells this query from a
    // plain 2D one, which would have no use for z.
    TexelQuery query = at(x, y, z, 2, layer);
    query.cubemap = true;
    return query;
}

// A query with the derivatives of its coordinates, in as many dimensions as it has.
inline TexelQuery withGradients(TexelQuery query, const float* dPdx, const float* dPdy, int dimensions) {
    // The query comes in by value, so the caller's own is left as it was. Both pointers must have
    // at least `dimensions` readable floats; they are copied here, so they may point at locals or
    // parameters of the caller. Entries past `dimensions` are not touched.
    query.gradientsGiven = true;
    for (int d = 0; d < dimensions; ++d) {
        query.dPdx[d] = dPdx[d];
        query.dPdy[d] = dPdy[d];
    }
    return query;
}

// The last step of all the forms but tex1Dfetch: sampleTexture does the addressing and filtering
// that the query describes, and texelAs turns its result into the T asked for. T cannot be deduced
// and must be named.
template <typename T>
T sampledAs(cudaTextureObject_t texture, const TexelQuery& query) {
    return texelAs<T>(sampleTexture(texture, query));
}

// Builds and samples in one call for the forms that need no cubemap, gather or derivatives. The
// trailing defaults mean no layer and no explicit level. An unlayered form with a level must
// therefore spell out -1 for the layer to reach the last two parameters.
template <typename T>
T sampleAs(cudaTextureObject_t texture, float x, float y, float z, int dimensions, int layer = -1,
           bool levelGiven = false, float level = 0) {
    TexelQuery query = at(x, y, z, dimensions, layer);
    // The flag is kept apart from the level because 0 is itself a level that can be asked for:
    // tex2DLod at level 0 sets the flag, while tex2D leaves it false with the same 0 in level.
    query.levelGiven = levelGiven;
    query.level = level;
    return sampledAs<T>(texture, query);
}

}  // namespace detail
}  // namespace cpu_runtime

// Indexes with an integer and goes through fetchTexture rather than a TexelQuery, so none of the
// query's options (layer, level, derivatives) apply here.
template <class T>
static __device__ T tex1Dfetch(cudaTextureObject_t texObject, int x) {
    return cpu_runtime::detail::texelAs<T>(cpu_runtime::detail::fetchTexture(texObject, x));
}
template <class T>
static __device__ void tex1Dfetch(T* ptr, cudaTextureObject_t obj, int x) {
    *ptr = tex1Dfetch<T>(obj, x);
}

// Takes a float coordinate, unlike tex1Dfetch, and so goes through sampleTexture. An int argument
// converts silently, which makes the two easy to mix up.
template <class T>
static __device__ T tex1D(cudaTextureObject_t texObject, float x) {
    // The unused coordinates are passed as 0, and the dimension count of 1 says that only x
    // matters.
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
// Shares its argument count with the isResident form below. The first argument decides between
// them: a texture object is an integer and does not convert to T*, and a pointer does not convert
// to a texture object.
template <class T>
static __device__ void tex2D(T* ptr, cudaTextureObject_t obj, float x, float y) {
    *ptr = tex2D<T>(obj, x, y);
}
// The forms with isResident: every texel is, as there are no sparse arrays here.
template <class T>
static __device__ T tex2D(cudaTextureObject_t texObject, float x, float y, bool* isResident) {
    *isResident = true;
    // With three arguments this can only be the plain form, so the overload does not call itself.
    return tex2D<T>(texObject, x, y);
}
// isResident is handed down to the value form, which writes through it unconditionally, so it must
// not be null.
template <class T>
static __device__ void tex2D(T* ptr, cudaTextureObject_t obj, float x, float y, bool* isResident) {
    *ptr = tex2D<T>(obj, x, y, isResident);
}

// All three coordinates count here. The integer z of a surface read picks a slice directly,
// whereas this z is a float that goes through the sampler like x and y.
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

// The layer is an int kept apart from the coordinates, so it selects one layer and is not a
// further axis to filter along.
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
    // Passing the layer as the sixth argument replaces the default of -1; the 0 before the 2 is
    // the unused z.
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
// The residency pointer comes last, after the layer, in both this form and the one it calls.
template <class T>
static __device__ void tex2DLayered(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, bool* isResident) {
    *ptr = tex2DLayered<T>(obj, x, y, layer, isResident);
}

// The level is a float, so a fractional one such as 1.5 reaches the query as given.
template <class T>
static __device__ T tex1DLod(cudaTextureObject_t texObject, float x, float level) {
    // The -1 keeps the texture unlayered. Leaving it out would shift `true` into the layer
    // parameter, where it converts to layer 1 and still compiles.
    return cpu_runtime::detail::sampleAs<T>(texObject, x, 0, 0, 1, -1, true, level);
}
template <class T>
static __device__ void tex1DLod(T* ptr, cudaTextureObject_t obj, float x, float level) {
    *ptr = tex1DLod<T>(obj, x, level);
}

// Use this form when the level is known; tex2DGrad is the one that takes derivatives instead. No
// form here sets both levelGiven and gradientsGiven.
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
    // Same order as in tex1DLod: dimensions, no layer, flag, then level.
    return cpu_runtime::detail::sampleAs<T>(texObject, x, y, z, 3, -1, true, level);
}
template <class T>
static __device__ void tex3DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float level) {
    *ptr = tex3DLod<T>(obj, x, y, z, level);
}
template <class T>
static __device__ T tex3DLod(cudaTextureObject_t texObject, float x, float y, float z, float level, bool* isResident) {
    *isResident = true;
    // The flag has been written by now; the sampling itself has no influence on it.
    return tex3DLod<T>(texObject, x, y, z, level);
}
template <class T>
static __device__ void tex3DLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float level,
                                bool* isResident) {
    *ptr = tex3DLod<T>(obj, x, y, z, level, isResident);
}

// The layer comes before the level, and both are numbers that convert to each other without an
// error. For layer 2 at level 1.5 the tail is (2, 1.5f); swapped, it would mean layer 1 at level
// 2.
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
    // Here the real layer stands where the unlayered forms pass -1, so layer and level are both in
    // force.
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
    // Resolves to the five-argument value form; the pointer form with five arguments does not
    // exist, as it needs a sixth for ptr.
    return tex2DLayeredLod<T>(texObject, x, y, layer, level);
}
template <class T>
static __device__ void tex2DLayeredLod(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, float level,
                                       bool* isResident) {
    *ptr = tex2DLayeredLod<T>(obj, x, y, layer, level, isResident);
}

// ---- Gathers: channel `comp` of the four texels that linear filtering would weigh, as (x) the
// lower left, (y) lower right, (z) upper right and (w) upper left of them.
template <class T>
static __device__ T tex2Dgather(cudaTextureObject_t to, float x, float y, int comp = 0) {
    // Starts from a plain 2D query and adds only the component, so the coordinates mean the same
    // as in tex2D. The result carries one channel from each of four texels, so T should have four
    // elements rather than match the texture's channel count.
    cpu_runtime::detail::TexelQuery query = cpu_runtime::detail::at(x, y, 0, 2);
    query.gatherComponent = comp;
    return cpu_runtime::detail::sampledAs<T>(to, query);
}
template <class T>
static __device__ void tex2Dgather(T* ptr, cudaTextureObject_t obj, float x, float y, int comp = 0) {
    *ptr = tex2Dgather<T>(obj, x, y, comp);
}
// comp moves behind isResident here. A call ending in a literal 0, as in tex2Dgather<T>(to, x, y,
// 0), still takes the form above: 0 is an exact match for int, which beats its conversion to a
// null bool*.
template <class T>
static __device__ T tex2Dgather(cudaTextureObject_t to, float x, float y, bool* isResident, int comp = 0) {
    *isResident = true;
    // comp is an int variable and cannot become a bool*, so this reaches the form without
    // isResident.
    return tex2Dgather<T>(to, x, y, comp);
}
template <class T>
static __device__ void tex2Dgather(T* ptr, cudaTextureObject_t obj, float x, float y, bool* isResident, int comp = 0) {
    *ptr = tex2Dgather<T>(obj, x, y, isResident, comp);
}

// ---- Cubemaps: arrays of six square faces (cudaArrayCubemap), or of layers of six.
template <class T>
static __device__ T texCubemap(cudaTextureObject_t texObject, float x, float y, float z) {
    // The direction goes in as it is, with no normalising and no choice of face at this point;
    // both are left to what sampleTexture does with the cubemap flag.
    return cpu_runtime::detail::sampledAs<T>(texObject, cpu_runtime::detail::cubemapQuery(x, y, z));
}
template <class T>
static __device__ void texCubemap(T* ptr, cudaTextureObject_t obj, float x, float y, float z) {
    *ptr = texCubemap<T>(obj, x, y, z);
}
// layer does not include the face, which follows from the direction. This differs from
// surfCubemapLayeredread, whose single index combines the two.
template <class T>
static __device__ T texCubemapLayered(cudaTextureObject_t texObject, float x, float y, float z, int layer) {
    return cpu_runtime::detail::sampledAs<T>(texObject, cpu_runtime::detail::cubemapQuery(x, y, z, layer));
}
template <class T>
static __device__ void texCubemapLayered(T* ptr, cudaTextureObject_t obj, float x, float y, float z, int layer) {
    *ptr = texCubemapLayered<T>(obj, x, y, z, layer);
}
template <class T>
static __device__ T texCubemapLod(cudaTextureObject_t texObject, float x, float y, float z, float level) {
    // sampleAs builds its query with at(), which does not set the cubemap flag, so the level is
    // set by hand on a cubemap query instead.
    cpu_runtime::detail::TexelQuery query = cpu_runtime::detail::cubemapQuery(x, y, z);
    query.levelGiven = true;
    query.level = level;
    return cpu_runtime::detail::sampledAs<T>(texObject, query);
}
template <class T>
static __device__ void texCubemapLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float level) {
    *ptr = texCubemapLod<T>(obj, x, y, z, level);
}
template <class T>
static __device__ T texCubemapLayeredLod(cudaTextureObject_t texObject, float x, float y, float z, int layer,
                                         float level) {
    // Differs from texCubemapLod only in the layer handed to cubemapQuery. A change to how levels
    // are passed has to be made here, in texCubemapLod and in sampleAs.
    cpu_runtime::detail::TexelQuery query = cpu_runtime::detail::cubemapQuery(x, y, z, layer);
    query.levelGiven = true;
    query.level = level;
    return cpu_runtime::detail::sampledAs<T>(texObject, query);
}
template <class T>
static __device__ void texCubemapLayeredLod(T* ptr, cudaTextureObject_t obj, float x, float y, float z, int layer,
                                            float level) {
    *ptr = texCubemapLayeredLod<T>(obj, x, y, z, layer, level);
}

// ---- The forms given the derivatives of their coordinates, which choose the mipmap level.
template <class T>
static __device__ T tex1DGrad(cudaTextureObject_t texObject, float x, float dPdx, float dPdy) {
    // With one dimension, the addresses of the two scalar parameters serve as arrays of one
    // element. They need to last only until withGradients has copied them.
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::at(x, 0, 0, 1), &dPdx, &dPdy, 1));
}
template <class T>
static __device__ void tex1DGrad(T* ptr, cudaTextureObject_t obj, float x, float dPdx, float dPdy) {
    *ptr = tex1DGrad<T>(obj, x, dPdx, dPdy);
}
template <class T>
static __device__ T tex2DGrad(cudaTextureObject_t texObject, float x, float y, float2 dPdx, float2 dPdy) {
    // withGradients reads plain arrays, so the vectors are unpacked first. dx holds the change of
    // (x, y) along one screen direction and dy along the other; they are not the derivatives of x
    // and of y.
    const float dx[] = {dPdx.x, dPdx.y}, dy[] = {dPdy.x, dPdy.y};
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::at(x, y, 0, 2), dx, dy, 2));
}
template <class T>
static __device__ void tex2DGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float2 dPdx, float2 dPdy) {
    *ptr = tex2DGrad<T>(obj, x, y, dPdx, dPdy);
}
template <class T>
static __device__ T tex2DGrad(cudaTextureObject_t texObject, float x, float y, float2 dPdx, float2 dPdy,
                              bool* isResident) {
    *isResident = true;
    // The argument count singles out the plain value form, which does the unpacking.
    return tex2DGrad<T>(texObject, x, y, dPdx, dPdy);
}
template <class T>
static __device__ void tex2DGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float2 dPdx, float2 dPdy,
                                 bool* isResident) {
    *ptr = tex2DGrad<T>(obj, x, y, dPdx, dPdy, isResident);
}
template <class T>
static __device__ T tex3DGrad(cudaTextureObject_t texObject, float x, float y, float z, float4 dPdx, float4 dPdy) {
    // The derivatives arrive as float4, but only x, y and z are used; w is ignored and may hold
    // anything.
    const float dx[] = {dPdx.x, dPdx.y, dPdx.z}, dy[] = {dPdy.x, dPdy.y, dPdy.z};
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::at(x, y, z, 3), dx, dy, 3));
}
template <class T>
static __device__ void tex3DGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float4 dPdx,
                                 float4 dPdy) {
    *ptr = tex3DGrad<T>(obj, x, y, z, dPdx, dPdy);
}
template <class T>
static __device__ T tex3DGrad(cudaTextureObject_t texObject, float x, float y, float z, float4 dPdx, float4 dPdy,
                              bool* isResident) {
    *isResident = true;
    // The two float4 values are passed on whole, and the form called drops w.
    return tex3DGrad<T>(texObject, x, y, z, dPdx, dPdy);
}
template <class T>
static __device__ void tex3DGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float4 dPdx,
                                 float4 dPdy, bool* isResident) {
    *ptr = tex3DGrad<T>(obj, x, y, z, dPdx, dPdy, isResident);
}
template <class T>
static __device__ T tex1DLayeredGrad(cudaTextureObject_t texObject, float x, int layer, float dPdx, float dPdy) {
    // The layer goes into at() and the count of 1 covers x alone: a layer has no derivative.
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::at(x, 0, 0, 1, layer), &dPdx, &dPdy, 1));
}
template <class T>
static __device__ void tex1DLayeredGrad(T* ptr, cudaTextureObject_t obj, float x, int layer, float dPdx, float dPdy) {
    *ptr = tex1DLayeredGrad<T>(obj, x, layer, dPdx, dPdy);
}
template <class T>
static __device__ T tex2DLayeredGrad(cudaTextureObject_t texObject, float x, float y, int layer, float2 dPdx,
                                     float2 dPdy) {
    // Two derivatives per direction even though the texture is layered, in step with the dimension
    // count of 2 given to at().
    const float dx[] = {dPdx.x, dPdx.y}, dy[] = {dPdy.x, dPdy.y};
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::at(x, y, 0, 2, layer), dx, dy, 2));
}
template <class T>
static __device__ void tex2DLayeredGrad(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, float2 dPdx,
                                        float2 dPdy) {
    *ptr = tex2DLayeredGrad<T>(obj, x, y, layer, dPdx, dPdy);
}
template <class T>
static __device__ T tex2DLayeredGrad(cudaTextureObject_t texObject, float x, float y, int layer, float2 dPdx,
                                     float2 dPdy, bool* isResident) {
    *isResident = true;
    return tex2DLayeredGrad<T>(texObject, x, y, layer, dPdx, dPdy);
}
template <class T>
static __device__ void tex2DLayeredGrad(T* ptr, cudaTextureObject_t obj, float x, float y, int layer, float2 dPdx,
                                        float2 dPdy, bool* isResident) {
    *ptr = tex2DLayeredGrad<T>(obj, x, y, layer, dPdx, dPdy, isResident);
}
template <class T>
static __device__ T texCubemapGrad(cudaTextureObject_t texObject, float x, float y, float z, float4 dPdx, float4 dPdy) {
    // Three components, although cubemapQuery sets the dimensions to 2: these are derivatives of
    // the direction vector, not of a position within a face. Passing 2 below would leave out the
    // change in z.
    const float dx[] = {dPdx.x, dPdx.y, dPdx.z}, dy[] = {dPdy.x, dPdy.y, dPdy.z};
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::cubemapQuery(x, y, z), dx, dy, 3));
}
template <class T>
static __device__ void texCubemapGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float z, float4 dPdx,
                                      float4 dPdy) {
    *ptr = texCubemapGrad<T>(obj, x, y, z, dPdx, dPdy);
}
template <class T>
static __device__ T texCubemapLayeredGrad(cudaTextureObject_t texObject, float x, float y, float z, int layer,
                                          float4 dPdx, float4 dPdy) {
    // As in texCubemapGrad, w is dropped and three components are copied; the layer affects only
    // the query that they are added to.
    const float dx[] = {dPdx.x, dPdx.y, dPdx.z}, dy[] = {dPdy.x, dPdy.y, dPdy.z};
    return cpu_runtime::detail::sampledAs<T>(
        texObject, cpu_runtime::detail::withGradients(cpu_runtime::detail::cubemapQuery(x, y, z, layer), dx, dy, 3));
}
template <class T>
static __device__ void texCubemapLayeredGrad(T* ptr, cudaTextureObject_t obj, float x, float y, float z, int layer,
                                             float4 dPdx, float4 dPdy) {
    *ptr = texCubemapLayeredGrad<T>(obj, x, y, z, layer, dPdx, dPdy);
}
