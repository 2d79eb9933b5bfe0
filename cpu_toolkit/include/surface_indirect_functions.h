// Device side of surface objects: reads and writes of CUDA arrays by byte offset in x and by
// element in y and z (or layer, or cubemap face), under a boundary mode that is cudaBoundaryModeTrap
// unless given.
#pragma once

// The guard name of the real header, which helper headers test.
#define __SURFACE_INDIRECT_FUNCTIONS_H__

#include "cpu_runtime/qualifiers.h"
#include "cpu_runtime/texels.h"

#include <cstring>

namespace cpu_runtime {
namespace detail {

// Reads one T at byte offset x. The result starts as T{} and is filled only when surfaceBytes
// gives an address, so a null address yields zero instead of an undefined value. x counts bytes
// while y and z count elements: with T = float, the fourth element of a row is at x = 12, not 3. T
// appears only in the return type, so callers have to name it.
template <typename T>
T readSurface(cudaSurfaceObject_t surface, int x, int y, int z, cudaSurfaceBoundaryMode mode) {
    T value{};
    // The same sizeof(T) goes to the lookup and to the copy, so the range that is looked up is the
    // range that is read. memcpy asks for no alignment of the address and avoids reading the
    // array's storage through a pointer of another type.
    if (const void* bytes = surfaceBytes(surface, x, y, z, sizeof(T), mode))
        std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The mirror of readSurface, with the same byte offset in x. T is deduced from the value and fixes
// how many bytes are stored: an int argument writes four bytes even if the array holds single
// bytes, so the value needs the element's type.
template <typename T>
void writeSurface(const T& value, cudaSurfaceObject_t surface, int x, int y, int z, cudaSurfaceBoundaryMode mode) {
    // A null address drops the write without any report to the caller, since the function returns
    // nothing.
    if (void* bytes = surfaceBytes(surface, x, y, z, sizeof(T), mode))
        std::memcpy(bytes, &value, sizeof value);
}

}  // namespace detail
}  // namespace cpu_runtime

// A 1D surface is row 0 of slice 0, hence the two zeros passed for y and z.
template <class T>
static __device__ T surf1Dread(cudaSurfaceObject_t surfObject, int x,
                               cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    return cpu_runtime::detail::readSurface<T>(surfObject, x, 0, 0, boundaryMode);
}
// Takes T from the pointer, so the call needs no template argument. The target is overwritten in
// each case where the read returns, with zero if no address was found.
template <class T>
static __device__ void surf1Dread(T* ptr, cudaSurfaceObject_t obj, int x,
                                  cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surf1Dread<T>(obj, x, mode);
}
// val's own type sets the width of the store unless T is named: surf1Dwrite(1, obj, x) stores an
// int, surf1Dwrite<unsigned char>(1, obj, x) one byte.
template <class T>
static __device__ void surf1Dwrite(T val, cudaSurfaceObject_t obj, int x,
                                   cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, 0, 0, mode);
}

// Only x is scaled by the element size. For float4 texels, column 2 of row 5 is x = 32, y = 5.
template <class T>
static __device__ T surf2Dread(cudaSurfaceObject_t surfObject, int x, int y,
                               cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    return cpu_runtime::detail::readSurface<T>(surfObject, x, y, 0, boundaryMode);
}
template <class T>
static __device__ void surf2Dread(T* ptr, cudaSurfaceObject_t obj, int x, int y,
                                  cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surf2Dread<T>(obj, x, y, mode);
}
// The offset in x must be scaled by sizeof(T) here too, so that a read and a write with the same
// arguments reach the same element.
template <class T>
static __device__ void surf2Dwrite(T val, cudaSurfaceObject_t obj, int x, int y,
                                   cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, y, 0, mode);
}

// The one unlayered form that passes all three coordinates on; z is the slice, counted in
// elements.
template <class T>
static __device__ T surf3Dread(cudaSurfaceObject_t surfObject, int x, int y, int z,
                               cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    return cpu_runtime::detail::readSurface<T>(surfObject, x, y, z, boundaryMode);
}
template <class T>
static __device__ void surf3Dread(T* ptr, cudaSurfaceObject_t obj, int x, int y, int z,
                                  cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surf3Dread<T>(obj, x, y, z, mode);
}
template <class T>
static __device__ void surf3Dwrite(T val, cudaSurfaceObject_t obj, int x, int y, int z,
                                   cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, y, z, mode);
}

// A layered array's layers are its slices.
template <class T>
static __device__ T surf1DLayeredread(cudaSurfaceObject_t surfObject, int x, int layer,
                                      cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    // The layer travels in z, and y stays 0. Passing it as y would select a row of the first
    // layer.
    return cpu_runtime::detail::readSurface<T>(surfObject, x, 0, layer, boundaryMode);
}
template <class T>
static __device__ void surf1DLayeredread(T* ptr, cudaSurfaceObject_t obj, int x, int layer,
                                         cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surf1DLayeredread<T>(obj, x, layer, mode);
}
template <class T>
static __device__ void surf1DLayeredwrite(T val, cudaSurfaceObject_t obj, int x, int layer,
                                          cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, 0, layer, mode);
}

// Same lookup as surf3Dread, with the layer in the place of the slice.
template <class T>
static __device__ T surf2DLayeredread(cudaSurfaceObject_t surfObject, int x, int y, int layer,
                                      cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    return cpu_runtime::detail::readSurface<T>(surfObject, x, y, layer, boundaryMode);
}
template <class T>
static __device__ void surf2DLayeredread(T* ptr, cudaSurfaceObject_t obj, int x, int y, int layer,
                                         cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surf2DLayeredread<T>(obj, x, y, layer, mode);
}
template <class T>
static __device__ void surf2DLayeredwrite(T val, cudaSurfaceObject_t obj, int x, int y, int layer,
                                          cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, y, layer, mode);
}

// Cubemap surfaces: the faces of a cubemap array are its layers of six.
template <class T>
static __device__ T surfCubemapread(cudaSurfaceObject_t surfObject, int x, int y, int face,
                                    cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    // The face, 0 to 5, takes the z place, so no direction vector is involved as there is in the
    // texture forms.
    return cpu_runtime::detail::readSurface<T>(surfObject, x, y, face, boundaryMode);
}
template <class T>
static __device__ void surfCubemapread(T* ptr, cudaSurfaceObject_t obj, int x, int y, int face,
                                       cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surfCubemapread<T>(obj, x, y, face, mode);
}
template <class T>
static __device__ void surfCubemapwrite(T val, cudaSurfaceObject_t obj, int x, int y, int face,
                                        cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, y, face, mode);
}

// layerFace is one index over the faces of all layers, 6 * layer + face: face 3 of layer 2 is 15.
// It goes to z unchanged, so the caller does the multiplication.
template <class T>
static __device__ T surfCubemapLayeredread(cudaSurfaceObject_t surfObject, int x, int y, int layerFace,
                                           cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap) {
    return cpu_runtime::detail::readSurface<T>(surfObject, x, y, layerFace, boundaryMode);
}
template <class T>
static __device__ void surfCubemapLayeredread(T* ptr, cudaSurfaceObject_t obj, int x, int y, int layerFace,
                                              cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *ptr = surfCubemapLayeredread<T>(obj, x, y, layerFace, mode);
}
// Uses the same combined index as the read, so 6 * layer + face must be worked out before the
// call.
template <class T>
static __device__ void surfCubemapLayeredwrite(T val, cudaSurfaceObject_t obj, int x, int y, int layerFace,
                                               cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    cpu_runtime::detail::writeSurface(val, obj, x, y, layerFace, mode);
}
