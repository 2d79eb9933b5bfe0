// The driver API's launches, kernels' attributes and occupancy, over the runtime's (launches.cpp).
// A CUfunction is the address of a kernel that cudaGetFuncBySymbol has named, which the runtime
// launches with the arguments behind void**; the driver's packed argument buffer (`extra`) is
// unpacked by the kernel's parameter layouts.
#include "driver.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

// A handle and a kernel's address are the same value, so every call below hands the runtime
// exactly the pointer it was given.
const void* kernelOf(CUfunction f) { return static_cast<const void*>(f); }

// The parameters of a kernel the runtime launches by its address; none for any other function.
std::optional<std::vector<ParameterLayout>> parametersOf(CUfunction f) {
    // A null handle is answered here and never reaches kernelParameters. Callers test the optional
    // and not the vector, so a kernel with an empty parameter list still counts as known.
    return f != nullptr ? kernelParameters(kernelOf(f)) : std::nullopt;
}

// The arguments of cuLaunchKernel's `extra`: {CU_LAUNCH_PARAM_BUFFER_POINTER, buffer,
// CU_LAUNCH_PARAM_BUFFER_SIZE, &size, CU_LAUNCH_PARAM_END} in either order, copied to `packed`
// (aligned for any parameter) with a pointer to each in `args`.
CUresult unpackArguments(void** extra, const std::vector<ParameterLayout>& parameters,
                         std::vector<std::max_align_t>* packed, std::vector<void*>* args) {
    // Both stay null until their key is met, so an entry left out of the list is caught after the
    // loop.
    const void* buffer = nullptr;
    const std::size_t* size = nullptr;
    // Keys sit at even positions and their values at odd ones, so the terminator is looked for
    // only where a key belongs. {POINTER, b, SIZE, &s, END} takes two steps and stops at index 4.
    // The list must end with CU_LAUNCH_PARAM_END, as nothing else bounds the walk.
    for (; *extra != CU_LAUNCH_PARAM_END; extra += 2) {
        // A key given twice keeps its last value, and an unknown key refuses the whole launch.
        if (extra[0] == CU_LAUNCH_PARAM_BUFFER_POINTER)
            buffer = extra[1];
        else if (extra[0] == CU_LAUNCH_PARAM_BUFFER_SIZE)
            size = static_cast<const std::size_t*>(extra[1]);
        else
            return CUDA_ERROR_INVALID_VALUE;
    }
    // Entry i is where parameter i starts, and the last entry is used as the byte size of the
    // whole block. There must be at least one entry even for a kernel without parameters, since
    // back() is called on it.
    const std::vector<std::size_t> offsets = parameterOffsets(parameters);
    // The null tests come first because size is dereferenced in the last one. A buffer larger than
    // the kernel needs is accepted and its tail ignored.
    if (buffer == nullptr || size == nullptr || *size < offsets.back())
        return CUDA_ERROR_INVALID_VALUE;
    // Dividing and adding one always gives enough room: with a 16-byte max_align_t, 20 bytes give
    // 20 / 16 + 1 = 2 elements, or 32 bytes. Zero bytes still give one element, so data() is a
    // real address.
    packed->resize(offsets.back() / sizeof(std::max_align_t) + 1);
    // The caller's buffer need not be aligned for its parameters, so the pointers handed on lead
    // into this copy instead.
    std::memcpy(packed->data(), buffer, offsets.back());
    // These pointers lead into packed's storage, so packed must not be resized or destroyed while
    // args is in use.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        args->push_back(reinterpret_cast<char*>(packed->data()) + offsets[i]);
    return CUDA_SUCCESS;
}

// A launch of `f`, whose arguments come from `kernelParams` or from `extra`, not both.
template <typename Launch>
CUresult launch(CUfunction f, void** kernelParams, void** extra, Launch runtimeLaunch) {
    // The order of the checks decides which error the caller sees: initialisation, then the
    // handle, then the arguments. CUDA_SUCCESS is zero, so the condition holds only for a failure.
    if (const CUresult r = initialisedFor(true))
        return r;
    const auto parameters = parametersOf(f);
    if (!parameters)
        return CUDA_ERROR_INVALID_HANDLE;
    // Neither being given is let through, and the runtime then receives a null argument array.
    if (kernelParams != nullptr && extra != nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    // Declared out here and not inside the branch below, because kernelParams comes to point into
    // args, and args into packed, until runtimeLaunch has returned.
    std::vector<std::max_align_t> packed;
    std::vector<void*> args;
    if (extra != nullptr) {
        if (const CUresult r = unpackArguments(extra, *parameters, &packed, &args))
            return r;
        kernelParams = args.data();
    }
    // Whichever form the arguments came in, runtimeLaunch sees one array of pointers, one for each
    // parameter.
    return throughRuntime([&] { return runtimeLaunch(kernelParams); });
}

// A call on a kernel's attributes or occupancy, for a function the runtime knows.
template <typename Call>
CUresult onKernel(CUfunction f, Call call) {
    // The same gate as in launch, without the arguments. The call passed in takes nothing and
    // returns a cudaError_t, which throughRuntime turns into the driver's result.
    if (const CUresult r = initialisedFor(true))
        return r;
    // The layouts are looked up only to learn whether the function is a known kernel, and are then
    // dropped.
    if (!parametersOf(f))
        return CUDA_ERROR_INVALID_HANDLE;
    return throughRuntime(call);
}

// The attributes of CUfunction_attribute, in its order, as cudaFuncGetAttributes gives them.
int attributeOf(const cudaFuncAttributes& a, CUfunction_attribute attribute) {
    // The position in this array is the attribute's number, so attribute 4 gives numRegs. Swapping
    // two entries would still compile and would answer with the wrong attribute. The size fields
    // are converted explicitly, since braces do not allow a narrowing from an unsigned size to
    // long.
    const long values[] = {a.maxThreadsPerBlock,
                           long(a.sharedSizeBytes),
                           long(a.constSizeBytes),
                           long(a.localSizeBytes),
                           a.numRegs,
                           a.ptxVersion,
                           a.binaryVersion,
                           a.cacheModeCA,
                           a.maxDynamicSharedSizeBytes,
                           a.preferredShmemCarveout,
                           a.clusterDimMustBeSet,
                           a.requiredClusterWidth,
                           a.requiredClusterHeight,
                           a.requiredClusterDepth,
                           a.nonPortableClusterSizeAllowed,
                           a.clusterSchedulingPolicyPreference};
    // This catches a missing or surplus entry, but not entries in the wrong order.
    static_assert(sizeof values / sizeof values[0] == CU_FUNC_ATTRIBUTE_MAX, "one value for each attribute");
    // There is no range check here: the caller must have made sure that the attribute is below
    // CU_FUNC_ATTRIBUTE_MAX.
    return int(values[attribute]);
}

}  // namespace

extern "C" {

// ---- Launches

CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                        unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                        unsigned int sharedMemBytes, CUstream hStream, void** kernelParams, void** extra) {
    // The lambda takes its arguments from args and not from kernelParams, because launch may have
    // replaced them with the unpacked ones. Capturing by reference works as the lambda runs before
    // this call returns.
    return launch(f, kernelParams, extra, [&](void** args) {
        return cudaLaunchKernel(kernelOf(f), dim3(gridDimX, gridDimY, gridDimZ),
                                dim3(blockDimX, blockDimY, blockDimZ), args, sharedMemBytes, hStream);
    });
}

CUresult cuLaunchCooperativeKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY, unsigned int gridDimZ,
                                   unsigned int blockDimX, unsigned int blockDimY, unsigned int blockDimZ,
                                   unsigned int sharedMemBytes, CUstream hStream, void** kernelParams) {
    // This entry point has no extra, so null is passed for it and the arguments can come only from
    // kernelParams.
    return launch(f, kernelParams, nullptr, [&](void** args) {
        return cudaLaunchCooperativeKernel(kernelOf(f), dim3(gridDimX, gridDimY, gridDimZ),
                                           dim3(blockDimX, blockDimY, blockDimZ), args, sharedMemBytes, hStream);
    });
}

CUresult cuLaunchHostFunc(CUstream hStream, CUhostFn fn, void* userData) {
    // No kernel is involved, so this goes through inContext and skips the lookup that launch
    // makes.
    return inContext([&] { return cudaLaunchHostFunc(hStream, fn, userData); });
}

// ---- Kernels' attributes

CUresult cuFuncGetAttribute(int* pi, CUfunction_attribute attrib, CUfunction hfunc) {
    return onKernel(hfunc, [&] {
        // The conversion to unsigned lets one comparison refuse both ends: -1 becomes 4294967295
        // and fails like any number past the last attribute. attributeOf relies on this for its
        // index.
        if (pi == nullptr || unsigned(attrib) >= unsigned(CU_FUNC_ATTRIBUTE_MAX))
            return cudaErrorInvalidValue;
        cudaFuncAttributes attributes;
        const cudaError_t error = cudaFuncGetAttributes(&attributes, kernelOf(hfunc));
        // On a failure *pi keeps the value it had.
        if (error == cudaSuccess)
            *pi = attributeOf(attributes, attrib);
        return error;
    });
}

// The attributes a kernel may set have the runtime's numbers.
CUresult cuFuncSetAttribute(CUfunction hfunc, CUfunction_attribute attrib, int value) {
    return onKernel(hfunc,
                    [&] { return cudaFuncSetAttribute(kernelOf(hfunc), static_cast<cudaFuncAttribute>(attrib), value); });
}

CUresult cuFuncSetCacheConfig(CUfunction hfunc, CUfunc_cache config) {
    // The setting is converted by number, so the values of CUfunc_cache and cudaFuncCache have to
    // agree.
    return onKernel(hfunc, [&] { return cudaFuncSetCacheConfig(kernelOf(hfunc), static_cast<cudaFuncCache>(config)); });
}

CUresult cuFuncSetSharedMemConfig(CUfunction hfunc, CUsharedconfig config) {
    return onKernel(hfunc,
                    [&] { return cudaFuncSetSharedMemConfig(kernelOf(hfunc), static_cast<cudaSharedMemConfig>(config)); });
}

CUresult cuFuncGetParamInfo(CUfunction func, size_t paramIndex, size_t* paramOffset, size_t* paramSize) {
    // The checks are written out instead of using onKernel, because the layouts themselves are
    // needed below.
    if (const CUresult r = initialisedFor(true))
        return r;
    const auto parameters = parametersOf(func);
    if (!parameters)
        return CUDA_ERROR_INVALID_HANDLE;
    // Indices start at zero: a kernel with two parameters accepts 0 and 1.
    if (paramIndex >= parameters->size())
        return CUDA_ERROR_INVALID_VALUE;
    // Either result may be left out by passing null, and with both null the call just checks the
    // function and the index.
    if (paramOffset != nullptr)
        *paramOffset = parameterOffsets(*parameters)[paramIndex];
    if (paramSize != nullptr)
        *paramSize = (*parameters)[paramIndex].size;
    return CUDA_SUCCESS;
}

// The program's kernels are loaded with it.
CUresult cuFuncIsLoaded(CUfunctionLoadingState* state, CUfunction function) {
    // The function is checked before state, so an unknown function with a null state reports an
    // invalid handle.
    return onKernel(function, [&] {
        if (state == nullptr)
            return cudaErrorInvalidValue;
        *state = CU_FUNCTION_LOADING_STATE_LOADED;
        return cudaSuccess;
    });
}

CUresult cuFuncLoad(CUfunction function) {
    // There is nothing to load, so the call comes down to checking the function.
    return onKernel(function, [] { return cudaSuccess; });
}

// ---- Occupancy

CUresult cuOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, CUfunction func, int blockSize,
                                                     size_t dynamicSMemSize) {
    return onKernel(func, [&] {
        return cudaOccupancyMaxActiveBlocksPerMultiprocessor(numBlocks, kernelOf(func), blockSize, dynamicSMemSize);
    });
}

CUresult cuOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* numBlocks, CUfunction func, int blockSize,
                                                              size_t dynamicSMemSize, unsigned int flags) {
    return onKernel(func, [&] {
        return cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(numBlocks, kernelOf(func), blockSize,
                                                                      dynamicSMemSize, flags);
    });
}

CUresult cuOccupancyMaxPotentialBlockSizeWithFlags(int* minGridSize, int* blockSize, CUfunction func,
                                                   CUoccupancyB2DSize blockSizeToDynamicSMemSize,
                                                   size_t dynamicSMemSize, int blockSizeLimit, unsigned int flags) {
    return onKernel(func, [&] {
        // Without a callback the fixed dynamicSMemSize goes to the runtime. With one, the callback
        // takes its place and dynamicSMemSize is not used at all.
        if (blockSizeToDynamicSMemSize == nullptr)
            return occupancyMaxPotentialBlockSize(minGridSize, blockSize, kernelOf(func), dynamicSMemSize,
                                                  blockSizeLimit, flags);
        return occupancyMaxPotentialBlockSize(minGridSize, blockSize, kernelOf(func), blockSizeToDynamicSMemSize,
                                              blockSizeLimit, flags);
    });
}

CUresult cuOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize, CUfunction func,
                                          CUoccupancyB2DSize blockSizeToDynamicSMemSize, size_t dynamicSMemSize,
                                          int blockSizeLimit) {
    // All checks happen in the form with flags, so the two entry points cannot drift apart.
    return cuOccupancyMaxPotentialBlockSizeWithFlags(minGridSize, blockSize, func, blockSizeToDynamicSMemSize,
                                                     dynamicSMemSize, blockSizeLimit, CU_OCCUPANCY_DEFAULT);
}

CUresult cuOccupancyAvailableDynamicSMemPerBlock(size_t* dynamicSmemSize, CUfunction func, int numBlocks,
                                                 int blockSize) {
    return onKernel(func, [&] {
        return cudaOccupancyAvailableDynamicSMemPerBlock(dynamicSmemSize, kernelOf(func), numBlocks, blockSize);
    });
}

}  // extern "C"
