// CUDA arrays and mipmapped arrays, and the copies to and from them: 2-D copies, the older linear
// ones, and 3-D copies between arrays and pitched memory. An array's elements lie in device memory
// of the runtime's own, so that its copies are pitched copies of device memory.
// The deprecated linear copies are built on one another here, without their callers' warning.
#define CUDA_ENABLE_DEPRECATED
#include "arrays.h"
#include "graphs.h"

#include <algorithm>

using namespace cpu_runtime::detail;

namespace {

// Keeps live arrays and mipmapped arrays in two registries of handles, and the entry points look a
// handle up there before they read through it. Allocation checks the request, reserves packed
// device memory and registers the handle as its last step. A copy checks its bounds, turns a
// position into an address in that memory and hands over to cudaMemcpy2D or cudaMemcpy, a 3-D copy
// slice by slice. The levels of a mipmapped array are registered as arrays too, but marked
// ownedByMipmap, so that they are freed through their owner. Entry points call one another, so
// enterCall is entered again within a call.
Handles& arrays() {
    static Handles registry;
    return registry;
}

// A registry apart from arrays(), so that the handle of a mipmapped array is not accepted where an
// array is expected, nor the other way round.
Handles& mipmappedArrays() {
    static Handles registry;
    return registry;
}

// Rounds the size up to a multiple of textureAlignment. If that were 256, 1000 bytes would give
// 1024, and 1024 would stay 1024.
cudaArrayMemoryRequirements requirementsOf(std::size_t bytes) {
    cudaArrayMemoryRequirements requirements{};
    requirements.size = (bytes + textureAlignment - 1) / textureAlignment * textureAlignment;
    requirements.alignment = textureAlignment;
    return requirements;
}

// The packed size, with no padding for alignment, which requirementsOf adds.
std::size_t arrayBytes(const cudaArray& array) { return array.sliceBytes() * array.slices(); }

// What a query of what no array here has (planes, tiles) answers: an invalid value, or an invalid
// handle for an array that is not live.
cudaError_t queryOfNoArray(bool outGiven, bool live) {
    // A missing out pointer outranks a dead handle: with both wrong the answer is
    // cudaErrorInvalidValue. There is no successful outcome, and the callers leave their output
    // unwritten.
    return fail(outGiven && !live ? cudaErrorInvalidResourceHandle : cudaErrorInvalidValue);
}

// Whole bytes only, so that the division by 8 in elementBytesOf is exact.
bool channelBitsProvided(int bits) { return bits == 8 || bits == 16 || bits == 32; }

// A new array of `format` and `extent` (checked by the caller), its elements in device memory.
cudaError_t newArray(std::unique_ptr<cudaArray>* array, const cudaChannelFormatDesc& format, cudaExtent extent,
                     unsigned int flags) {
    // Held by a unique_ptr until the end, so that an early return frees the record and leaves the
    // caller's pointer untouched.
    auto made = std::make_unique<cudaArray>();
    made->format = format;
    made->elementBytes = elementBytesOf(format);
    made->extent = extent;
    made->flags = flags;
    std::size_t bytes = 0;
    // The multiplications are checked one by one, because a wrapped product would pass as a small
    // allocation and later copies would run past its end. The fields are set before this, as
    // rows() and slices() are asked of the record itself.
    if (__builtin_mul_overflow(extent.width, made->elementBytes, &bytes) ||
        __builtin_mul_overflow(bytes, made->rows(), &bytes) || __builtin_mul_overflow(bytes, made->slices(), &bytes))
        return fail(cudaErrorMemoryAllocation);
    void* data = nullptr;
    if (const cudaError_t error = allocateMemory(&data, bytes, MemoryKind::device))
        return error;
    // From here on the element memory needs its own releaseMemory: deleting the record does not
    // give it back, which is why deleteArray does both.
    made->data = static_cast<char*>(data);
    *array = std::move(made);
    return cudaSuccess;
}

// The memory goes first, since its address is held in the record. Callers take the handle out of
// the registry before they come here.
void deleteArray(cudaArray* array) {
    releaseMemory(array->data, MemoryKind::device);
    delete array;
}

// The checks of every allocation of an array. Its extent is {width, 0, 0} in one dimension,
// {width, height, 0} in two, and {width, height, depth} in three or for layers of one or two.
cudaError_t checkArrayRequest(const void* handle, const cudaChannelFormatDesc* format, cudaExtent extent,
                              unsigned int flags) {
    if (handle == nullptr || format == nullptr)
        return fail(cudaErrorInvalidValue);
    // A size of 0 is how elementBytesOf reports a format that arrays cannot have.
    if (elementBytesOf(*format) == 0)
        return fail(cudaErrorInvalidChannelDescriptor);
    // A depth without a height is accepted only for layers of one dimension: {64, 0, 4} with
    // cudaArrayLayered is four layers of 64 elements, and without the flag it is refused.
    if (extent.width == 0 || (extent.height == 0 && extent.depth != 0 && (flags & cudaArrayLayered) == 0))
        return fail(cudaErrorInvalidValue);
    // A cubemap: square faces, six of them, or six for each layer.
    const bool layered = (flags & cudaArrayLayered) != 0;
    // {32, 32, 6} passes as one cubemap. With cudaArrayLayered as well, {32, 32, 12} passes as
    // two, while {32, 32, 8} is refused, and so is a depth of 0.
    if ((flags & cudaArrayCubemap) != 0 &&
        (extent.width != extent.height || (layered ? extent.depth == 0 || extent.depth % 6 != 0 : extent.depth != 6)))
        return fail(cudaErrorInvalidValue);
    return cudaSuccess;
}

cudaError_t allocateArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                          unsigned int flags) {
    // The request is checked before anything is reserved, and newArray relies on that: it does not
    // look at the format or the extent's shape again.
    if (const cudaError_t error = checkArrayRequest(array, desc, extent, flags))
        return error;
    std::unique_ptr<cudaArray> made;
    if (const cudaError_t error = newArray(&made, *desc, extent, flags))
        return error;
    *array = made.release();
    // Registered only after the last step that can return an error, so a failed call leaves no
    // entry behind.
    arrays().add(*array);
    return cudaSuccess;
}

// Where a copy starts within an array, `x` bytes into row `y` of slice `z`, and whether `width`
// bytes of `height` rows and `depth` slices from there lie within it.
char* arrayPlace(cudaArray_const_t array, std::size_t x, std::size_t y, std::size_t z) {
    // Plain arithmetic without a check, so arrayHolds must have accepted the range first. With
    // rows of 256 bytes and slices of 1024, x = 16, y = 2, z = 1 lies at 1024 + 512 + 16 = 1552.
    return array->data + z * array->sliceBytes() + y * array->rowBytes() + x;
}

bool arrayHolds(cudaArray_const_t array, std::size_t x, std::size_t y, std::size_t z, std::size_t width,
                std::size_t height, std::size_t depth) {
    // Each offset is compared with its limit before it is subtracted from it, so nothing wraps,
    // whereas x + width could. In a row of 256 bytes, x = 240 leaves room for a width of 16 but
    // not 17, and x = 256 only for a width of 0.
    return x <= array->rowBytes() && width <= array->rowBytes() - x && y <= array->rows() &&
           height <= array->rows() - y && z <= array->slices() && depth <= array->slices() - z;
}

// Where `count` bytes from byte `x` of row `y` start, running on from row to row, or null when
// they do not lie within the array.
char* linearPlace(cudaArray_const_t array, std::size_t x, std::size_t y, std::size_t count) {
    // Rows are counted through all the slices, so y may go beyond the rows of the first one.
    const std::size_t size = array->sliceBytes() * array->slices();
    // Bounding y by the number of whole rows keeps the multiplication below from overflowing. The
    // divisor is not zero, because an array of width 0 is refused when it is requested.
    if (x > array->rowBytes() || y > size / array->rowBytes())
        return nullptr;
    // With 4 rows of 64 bytes, x = 48 and y = 1 start at byte 112 of 256, which leaves room for a
    // count of up to 144.
    const std::size_t start = y * array->rowBytes() + x;
    return start <= size && count <= size - start ? array->data + start : nullptr;
}

// An array is on the device: a copy to one comes from the host or the device, a copy from one
// goes to either.
bool reachesArray(cudaMemcpyKind kind, bool arrayIsDestination) {
    // For a copy to an array, cudaMemcpyDeviceToHost and cudaMemcpyHostToHost are thus refused;
    // for a copy from one, cudaMemcpyHostToDevice and cudaMemcpyHostToHost are.
    const cudaMemcpyKind otherSideHost = arrayIsDestination ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
    return kind == otherSideHost || kind == cudaMemcpyDeviceToDevice || kind == cudaMemcpyDefault;
}

// The handle is tested before the direction, so a dead array is reported as such even when the
// kind is wrong too. Callers may read the array's fields once this succeeds.
cudaError_t checkArrayCopy(cudaArray_const_t array, cudaMemcpyKind kind, bool arrayIsDestination) {
    if (!liveArray(array))
        return fail(cudaErrorInvalidResourceHandle);
    if (!reachesArray(kind, arrayIsDestination))
        return fail(cudaErrorInvalidMemcpyDirection);
    return cudaSuccess;
}

// One side of a 3-D copy: where it starts, and the pitch of its rows and slices.
struct CopySide {
    // The position is already folded in, so slice z of the copy begins at start + z * slicePitch.
    char* start = nullptr;
    std::size_t pitch = 0;
    std::size_t slicePitch = 0;
};

// An array side's position is in its elements, and the copy must lie within it; pitched memory's is
// in bytes, and cudaMemcpy2D bounds it, slice by slice.
cudaError_t resolveSide(cudaArray_t array, cudaPos pos, cudaPitchedPtr ptr, cudaExtent bytes, CopySide* side) {
    if (array != nullptr) {
        // For a copy between two arrays this is where the destination's handle is first tested, as
        // cudaMemcpy3D looks up only the source's beforehand.
        if (!liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        // Scaled by this array's own element size: with elements of 4 bytes, pos.x = 10 is byte
        // 40. The extent passed in has its width in bytes already.
        const std::size_t x = pos.x * array->elementBytes;
        if (!arrayHolds(array, x, pos.y, pos.z, bytes.width, bytes.height, bytes.depth))
            return fail(cudaErrorInvalidValue);
        *side = CopySide{arrayPlace(array, x, pos.y, pos.z), array->rowBytes(), array->sliceBytes()};
        return cudaSuccess;
    }
    // When several slices are copied, ysize must cover the rows of each, or one slice would run
    // into the next. For a single slice it may be smaller than the height.
    if (ptr.ptr == nullptr || (bytes.depth > 1 && ptr.ysize < bytes.height))
        return fail(cudaErrorInvalidValue);
    // The distance between slices in pitched memory: a pitch of 256 and a ysize of 100 put them
    // 25600 bytes apart. Here pos.x is added as bytes, even when the other side is an array.
    const std::size_t slicePitch = ptr.pitch * ptr.ysize;
    *side = CopySide{static_cast<char*>(ptr.ptr) + pos.z * slicePitch + pos.y * ptr.pitch + pos.x, ptr.pitch,
                     slicePitch};
    return cudaSuccess;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Returns 0 for a format that is not provided, which checkArrayRequest turns into
// cudaErrorInvalidChannelDescriptor. The first channel sets the width that the others must match.
std::size_t elementBytesOf(const cudaChannelFormatDesc& format) {
    const int bits = format.x;
    // Floating-point channels have 16 or 32 bits; 8 bits are for the integer kinds only.
    const bool kindProvided = format.f == cudaChannelFormatKindSigned || format.f == cudaChannelFormatKindUnsigned ||
                              (format.f == cudaChannelFormatKindFloat && bits != 8);
    if (!kindProvided || !channelBitsProvided(bits))
        return 0;
    const int channels[3] = {format.y, format.z, format.w};
    int count = 1;
    // A width of 0 means that the channel is absent. Mixed widths such as {8, 16, 0, 0} are
    // refused.
    for (int c : channels) {
        if (c != 0 && c != bits)
            return 0;
        count += c != 0;
    }
    // Three channels are refused, and so are two that are not x and y, such as {8, 0, 8, 0}.
    const bool leading = count == 1 || count == 4 || (count == 2 && format.y != 0);  // x, x and y, or all
    if (!leading)
        return 0;
    // Four channels of 16 bits give 4 * 16 / 8 = 8 bytes.
    return std::size_t(count * bits / 8);
}

// Looks the address up and does not read through it, so it can be asked about a handle that has
// been freed. The levels of a live mipmapped array count as live arrays.
bool liveArray(cudaArray_const_t array) { return arrays().contains(array); }

bool liveMipmappedArray(cudaMipmappedArray_const_t mipmappedArray) {
    return mipmappedArrays().contains(mipmappedArray);
}

void forgetAllArrays() {
    for (const void* handle : mipmappedArrays().takeAll())
        delete static_cast<const cudaMipmappedArray*>(handle);
    for (const void* handle : arrays().takeAll()) {
        const auto* array = static_cast<const cudaArray*>(handle);
        if (!array->ownedByMipmap)
            delete array;
    }
}

}  // namespace detail
}  // namespace cpu_runtime

// Nothing is checked here; a format that cannot be used is refused when an array is requested with
// it.
cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
    return cudaChannelFormatDesc{x, y, z, w, f};
}

cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, std::size_t width,
                            std::size_t height, unsigned int flags) {
    // The depth is fixed at 0, so a request with cudaArrayCubemap always fails here and has to go
    // through cudaMalloc3DArray. A height of 0 makes the array one-dimensional.
    return enterCall([&] { return allocateArray(array, desc, cudaExtent{width, height, 0}, flags); });
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, cudaExtent extent,
                              unsigned int flags) {
    return enterCall([&] { return allocateArray(array, desc, extent, flags); });
}

// Each level halves the one before in every dimension the array has, down to one element; there
// are as many as asked for, at most as many as halve the largest dimension to one.
cudaError_t cudaMallocMipmappedArray(cudaMipmappedArray_t* mipmappedArray, const cudaChannelFormatDesc* desc,
                                     cudaExtent extent, unsigned int numLevels, unsigned int flags) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayRequest(mipmappedArray, desc, extent, flags))
            return error;
        // Layers and cubemap faces keep their count at every level.
        const bool layered = (flags & (cudaArrayLayered | cudaArrayCubemap)) != 0;
        // Counts the halvings of the largest dimension: 100, 50, 25, 12, 6, 3, 1 gives seven
        // levels. Layers are left out of the maximum, so 64 layers of 4 by 4 elements have three
        // levels and not seven.
        unsigned int levelCount = 1;
        for (std::size_t largest = std::max({extent.width, extent.height, layered ? 0 : extent.depth}); largest > 1;
             largest /= 2)
            ++levelCount;
        // A request for 0 levels still yields one, and a request for too many is cut down without
        // an error.
        levelCount = std::clamp(numLevels, 1u, levelCount);
        auto made = std::make_unique<cudaMipmappedArray>();
        made->flags = flags;
        // A size of 0 marks a dimension the array lacks and must stay 0. Others stop at 1: a size
        // of 5 becomes 2 at level 1 and 1 at level 3, where the shift alone would give 0.
        const auto halved = [](std::size_t size, unsigned int level) {
            return size == 0 ? 0 : std::max<std::size_t>(1, size >> level);
        };
        for (unsigned int level = 0; level < levelCount; ++level) {
            const cudaExtent levelExtent{halved(extent.width, level), halved(extent.height, level),
                                         layered ? extent.depth : halved(extent.depth, level)};
            std::unique_ptr<cudaArray> array;
            if (const cudaError_t error = newArray(&array, *desc, levelExtent, flags)) {
                // The earlier levels' memory has to be released by hand, since their unique_ptrs
                // free only the records. The level that failed holds no memory.
                for (auto& kept : made->levels)
                    releaseMemory(kept->data, MemoryKind::device);
                return error;
            }
            // Makes cudaFreeArray refuse the level, which would otherwise be deleted a second time
            // with its owner.
            array->ownedByMipmap = true;
            made->levels.push_back(std::move(array));
        }
        // Levels are registered only once all of them exist, so the failure path above has nothing
        // to take out of the registry.
        for (const auto& level : made->levels)
            arrays().add(level.get());
        *mipmappedArray = made.release();
        mipmappedArrays().add(*mipmappedArray);
        return cudaSuccess;
    });
}

cudaError_t cudaGetMipmappedArrayLevel(cudaArray_t* levelArray, cudaMipmappedArray_const_t mipmappedArray,
                                       unsigned int level) {
    return enterCall([&] {
        if (levelArray == nullptr)
            return fail(cudaErrorInvalidValue);
        // Must come before the level is compared, because the number of levels is read through the
        // handle.
        if (!liveMipmappedArray(mipmappedArray))
            return fail(cudaErrorInvalidResourceHandle);
        // Levels count from 0, so with three of them 2 is the last one accepted.
        if (level >= mipmappedArray->levels.size())
            return fail(cudaErrorInvalidValue);
        *levelArray = mipmappedArray->levels[level].get();
        // The caller borrows this handle: the mipmapped array still owns the level, and freeing it
        // ends the handle's life.
        return cudaSuccess;
    });
}

// A level goes with its mipmapped array, not alone.
cudaError_t cudaFreeArray(cudaArray_t array) {
    return enterCall([&] {
        // Freeing null is a successful no-op.
        if (array == nullptr)
            return cudaSuccess;
        // The order matters: ownedByMipmap is read only when the handle has been found live.
        if (!liveArray(array) || array->ownedByMipmap)
            return fail(cudaErrorInvalidResourceHandle);
        // Taken out before it is deleted, so the registry does not hold a dangling address and a
        // second free of the handle is answered with an error.
        arrays().remove(array);
        deleteArray(array);
        return cudaSuccess;
    });
}

cudaError_t cudaFreeMipmappedArray(cudaMipmappedArray_t mipmappedArray) {
    return enterCall([&] {
        if (mipmappedArray == nullptr)
            return cudaSuccess;
        // Removal doubles as the liveness test: it reports whether the handle was registered, and
        // nothing is read through it before that.
        if (!mipmappedArrays().remove(mipmappedArray))
            return fail(cudaErrorInvalidResourceHandle);
        // Each level leaves the registry of arrays before its memory goes, so handles obtained
        // from cudaGetMipmappedArrayLevel stop being live here. The release() hands ownership to
        // deleteArray; otherwise the unique_ptr would delete the record again.
        for (auto& level : mipmappedArray->levels) {
            arrays().remove(level.get());
            deleteArray(level.release());
        }
        delete mipmappedArray;
        return cudaSuccess;
    });
}

cudaError_t cudaArrayGetInfo(cudaChannelFormatDesc* desc, cudaExtent* extent, unsigned int* flags,
                             cudaArray_t array) {
    return enterCall([&] {
        // The three outputs are optional and null ones are skipped, but the handle must be live
        // even when all are null. The extent is reported as stored, with 0 for dimensions the
        // array lacks; for a level it is the halved one.
        if (!liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        if (desc != nullptr)
            *desc = array->format;
        if (extent != nullptr)
            *extent = array->extent;
        if (flags != nullptr)
            *flags = array->flags;
        return cudaSuccess;
    });
}

cudaError_t cudaArrayGetMemoryRequirements(cudaArrayMemoryRequirements* memoryRequirements, cudaArray_t array,
                                           int device) {
    return enterCall([&] {
        // Device 0 is the only one, and it is checked ahead of the pointer and the handle, so a
        // wrong device decides the error when several arguments are bad.
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        if (memoryRequirements == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        *memoryRequirements = requirementsOf(arrayBytes(*array));
        return cudaSuccess;
    });
}

// The levels', each aligned.
cudaError_t cudaMipmappedArrayGetMemoryRequirements(cudaArrayMemoryRequirements* memoryRequirements,
                                                    cudaMipmappedArray_t mipmap, int device) {
    return enterCall([&] {
        if (device != 0)
            return fail(cudaErrorInvalidDevice);
        if (memoryRequirements == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!liveMipmappedArray(mipmap))
            return fail(cudaErrorInvalidResourceHandle);
        // If the alignment were 256, levels of 1000 and 250 bytes would count as 1024 + 256 =
        // 1280. That sum is already a multiple, so the final requirementsOf leaves it as it is and
        // supplies the alignment.
        std::size_t bytes = 0;
        for (const auto& level : mipmap->levels)
            bytes += requirementsOf(arrayBytes(*level)).size;
        *memoryRequirements = requirementsOf(bytes);
        return cudaSuccess;
    });
}

// The plane index is left unnamed because it has no effect on the answer.
cudaError_t cudaArrayGetPlane(cudaArray_t* pPlaneArray, cudaArray_t hArray, unsigned int) {
    return enterCall([&] { return queryOfNoArray(pPlaneArray != nullptr, liveArray(hArray)); });
}

cudaError_t cudaArrayGetSparseProperties(cudaArraySparseProperties* sparseProperties, cudaArray_t array) {
    return enterCall([&] { return queryOfNoArray(sparseProperties != nullptr, liveArray(array)); });
}

cudaError_t cudaMipmappedArrayGetSparseProperties(cudaArraySparseProperties* sparseProperties,
                                                  cudaMipmappedArray_t mipmap) {
    return enterCall([&] { return queryOfNoArray(sparseProperties != nullptr, liveMipmappedArray(mipmap)); });
}

cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, cudaArray_const_t array) {
    return enterCall([&] {
        if (desc == nullptr)
            return fail(cudaErrorInvalidValue);
        if (!liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        *desc = array->format;
        return cudaSuccess;
    });
}

// `wOffset` and `width` are in bytes, `hOffset` and `height` in rows.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                                std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(dst, kind, true))
            return error;
        // The range is one slice deep and starts at slice 0, so the two-dimensional forms reach
        // only the first slice of a deeper array.
        if (!arrayHolds(dst, wOffset, hOffset, 0, width, height, 1))
            return fail(cudaErrorInvalidValue);
        // The array's rows are packed, so its pitch is rowBytes(). The source pointer and its
        // pitch are passed on as given.
        return cudaMemcpy2D(arrayPlace(dst, wOffset, hOffset, 0), dst->rowBytes(), src, spitch, width, height, kind);
    });
}

cudaError_t cudaMemcpy2DFromArray(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                  std::size_t hOffset, std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(src, kind, false))
            return error;
        // Only the array side is bounded here, since the size of the memory behind dst is not
        // known from the arguments.
        if (!arrayHolds(src, wOffset, hOffset, 0, width, height, 1))
            return fail(cudaErrorInvalidValue);
        return cudaMemcpy2D(dst, dpitch, arrayPlace(src, wOffset, hOffset, 0), src->rowBytes(), width, height, kind);
    });
}

cudaError_t cudaMemcpy2DArrayToArray(cudaArray_t dst, std::size_t wOffsetDst, std::size_t hOffsetDst,
                                     cudaArray_const_t src, std::size_t wOffsetSrc, std::size_t hOffsetSrc,
                                     std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(src, kind, false))
            return error;
        // The check above also lets cudaMemcpyDeviceToHost through, which cannot describe a copy
        // that ends in an array.
        if (kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
            return fail(cudaErrorInvalidMemcpyDirection);
        if (!liveArray(dst))
            return fail(cudaErrorInvalidResourceHandle);
        // Offsets and width are bytes on both sides and the formats are not compared, so the
        // elements are moved as raw bytes. Both ranges must hold before anything is copied.
        if (!arrayHolds(src, wOffsetSrc, hOffsetSrc, 0, width, height, 1) ||
            !arrayHolds(dst, wOffsetDst, hOffsetDst, 0, width, height, 1))
            return fail(cudaErrorInvalidValue);
        return cudaMemcpy2D(arrayPlace(dst, wOffsetDst, hOffsetDst, 0), dst->rowBytes(),
                            arrayPlace(src, wOffsetSrc, hOffsetSrc, 0), src->rowBytes(), width, height, kind);
    });
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                                     std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                                     cudaStream_t stream) {
    return enterCall([&] {
        // The stream is only validated; the copy itself is made by the synchronous form, within
        // this call.
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemcpy2DToArray(dst, wOffset, hOffset, src, spitch, width, height, kind);
    });
}

cudaError_t cudaMemcpy2DFromArrayAsync(void* dst, std::size_t dpitch, cudaArray_const_t src, std::size_t wOffset,
                                       std::size_t hOffset, std::size_t width, std::size_t height,
                                       cudaMemcpyKind kind, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemcpy2DFromArray(dst, dpitch, src, wOffset, hOffset, width, height, kind);
    });
}

// Exactly one of an array and a pitched pointer on each side; the extent is in elements when an
// array is involved, in bytes otherwise.
cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p) {
    return enterCall([&] {
        // Each equality is true when both the array and the pointer are given or neither is, and
        // either case is refused.
        if (p == nullptr || (p->srcArray != nullptr) == (p->srcPtr.ptr != nullptr) ||
            (p->dstArray != nullptr) == (p->dstPtr.ptr != nullptr))
            return fail(cudaErrorInvalidValue);
        // Both conditions apply to a copy between two arrays, which leaves
        // cudaMemcpyDeviceToDevice and cudaMemcpyDefault as the kinds that pass.
        if (p->kind < cudaMemcpyHostToHost || p->kind > cudaMemcpyDefault ||
            (p->srcArray != nullptr && !reachesArray(p->kind, false)) ||
            (p->dstArray != nullptr && !reachesArray(p->kind, true)))
            return fail(cudaErrorInvalidMemcpyDirection);
        // When both sides are arrays, the source's element size sets the width of the copy, while
        // each position is scaled by its own array's in resolveSide.
        const cudaArray_t array = p->srcArray != nullptr ? p->srcArray : p->dstArray;
        if (array != nullptr && !liveArray(array))
            return fail(cudaErrorInvalidResourceHandle);
        // A width of 10 means 160 bytes for an array with 16-byte elements, and 10 bytes when both
        // sides are pitched memory.
        const std::size_t elementBytes = array != nullptr ? array->elementBytes : 1;
        const cudaExtent bytes{p->extent.width * elementBytes, p->extent.height, p->extent.depth};
        // An empty copy succeeds at this point, before the positions are looked at.
        if (bytes.width == 0 || bytes.height == 0 || bytes.depth == 0)
            return cudaSuccess;
        CopySide src, dst;
        // Both sides are resolved before the first byte moves, so a bad destination leaves nothing
        // half copied.
        if (const cudaError_t error = resolveSide(p->srcArray, p->srcPos, p->srcPtr, bytes, &src))
            return error;
        if (const cudaError_t error = resolveSide(p->dstArray, p->dstPos, p->dstPtr, bytes, &dst))
            return error;
        // The two sides advance by their own slice pitches, which may differ. An error in a later
        // slice ends the copy with the earlier ones already made.
        for (std::size_t z = 0; z < bytes.depth; ++z)
            if (const cudaError_t error = cudaMemcpy2D(dst.start + z * dst.slicePitch, dst.pitch,
                                                       src.start + z * src.slicePitch, src.pitch, bytes.width,
                                                       bytes.height, p->kind))
                return error;
        return cudaSuccess;
    });
}

// A capture takes it as a memcpy node.
cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* p, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        cudaError_t result = cudaSuccess;
        // When the capture takes the copy, the call ends with the capture's result and copies
        // nothing itself. A null p skips this step, as it cannot be dereferenced, and is left for
        // cudaMemcpy3D to refuse.
        if (p != nullptr && captureWork(stream, *p, &result))
            return result;
        return cudaMemcpy3D(p);
    });
}

// Between devices: both are the one device, and the copy is cudaMemcpy3D's in any direction.
cudaError_t cudaMemcpy3DPeerAsync(const cudaMemcpy3DPeerParms* p, cudaStream_t stream) {
    return enterCall([&] {
        if (p == nullptr)
            return fail(cudaErrorInvalidValue);
        if (p->srcDevice != 0 || p->dstDevice != 0)
            return fail(cudaErrorInvalidDevice);
        // The same description without its devices. With cudaMemcpyDefault, the direction check
        // accepts arrays and pitched memory on either side.
        const cudaMemcpy3DParms copy{p->srcArray, p->srcPos,  p->srcPtr, p->dstArray,
                                     p->dstPos,   p->dstPtr,  p->extent, cudaMemcpyDefault};
        return cudaMemcpy3DAsync(&copy, stream);
    });
}

// Passes 0, the default stream, so that the device checks and the conversion are written only
// once.
cudaError_t cudaMemcpy3DPeer(const cudaMemcpy3DPeerParms* p) { return cudaMemcpy3DPeerAsync(p, 0); }

// The linear forms run on from row to row: count bytes from byte wOffset of row hOffset.
cudaError_t cudaMemcpyToArray(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                              std::size_t count, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(dst, kind, true))
            return error;
        // A null start means that the range does not fit, so it has to be tested before the copy.
        char* start = linearPlace(dst, wOffset, hOffset, count);
        return start != nullptr ? cudaMemcpy(start, src, count, kind) : fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaMemcpyFromArray(void* dst, cudaArray_const_t src, std::size_t wOffset, std::size_t hOffset,
                                std::size_t count, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(src, kind, false))
            return error;
        const char* start = linearPlace(src, wOffset, hOffset, count);
        return start != nullptr ? cudaMemcpy(dst, start, count, kind) : fail(cudaErrorInvalidValue);
    });
}

cudaError_t cudaMemcpyArrayToArray(cudaArray_t dst, std::size_t wOffsetDst, std::size_t hOffsetDst,
                                   cudaArray_const_t src, std::size_t wOffsetSrc, std::size_t hOffsetSrc,
                                   std::size_t count, cudaMemcpyKind kind) {
    return enterCall([&] {
        if (const cudaError_t error = checkArrayCopy(src, kind, false))
            return error;
        // Narrows the direction as cudaMemcpy2DArrayToArray does, since the destination is an
        // array as well.
        if (kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
            return fail(cudaErrorInvalidMemcpyDirection);
        // Once the source is reduced to an address, the rest is an ordinary linear copy to an
        // array: cudaMemcpyToArray checks the destination's handle and range, and the kinds left
        // here all pass its direction check.
        const char* start = linearPlace(src, wOffsetSrc, hOffsetSrc, count);
        if (start == nullptr)
            return fail(cudaErrorInvalidValue);
        return cudaMemcpyToArray(dst, wOffsetDst, hOffsetDst, start, count, kind);
    });
}

cudaError_t cudaMemcpyToArrayAsync(cudaArray_t dst, std::size_t wOffset, std::size_t hOffset, const void* src,
                                   std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    return enterCall([&] {
        // A bad stream is reported ahead of a bad array or range, which the synchronous form
        // checks afterwards.
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemcpyToArray(dst, wOffset, hOffset, src, count, kind);
    });
}

cudaError_t cudaMemcpyFromArrayAsync(void* dst, cudaArray_const_t src, std::size_t wOffset, std::size_t hOffset,
                                     std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    return enterCall([&] {
        if (!validStream(stream))
            return fail(cudaErrorInvalidResourceHandle);
        return cudaMemcpyFromArray(dst, src, wOffset, hOffset, count, kind);
    });
}
