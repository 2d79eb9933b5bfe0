// The driver API's modules, linker and libraries: they hold PTX, cubins or fat binaries for a GPU,
// which the processor does not run. Each call says so on one line and answers
// CUDA_ERROR_NOT_SUPPORTED, with its handles and results null.
#include "driver.h"

#include <cstdio>

using namespace cpu_runtime::detail;

namespace cpu_runtime {
namespace detail {

// Refuses the driver calls that load, link or look up GPU code, so a program ported to the
// processor gets a printed reason and an error code. Apart from cuModuleGetLoadingMode, which
// succeeds, the entry points go through refuse, which clears the caller's results and then calls
// moduleNotRun. That checks initialisedFor first, so its error takes the place of the message and
// of CUDA_ERROR_NOT_SUPPORTED. Handles passed in are ignored, and no state is kept between calls.
CUresult moduleNotRun(const char* call) {
    if (const CUresult r = initialisedFor(true))
        return r;
    std::fprintf(stderr,
                 "ERROR: %s: PTX is not run by the CPU toolkit: build kernels into the program and launch them "
                 "with <<<...>>> (CUDA_ERROR_NOT_SUPPORTED)\n",
                 call);
    return CUDA_ERROR_NOT_SUPPORTED;
}

}  // namespace detail
}  // namespace cpu_runtime

namespace {

// Refuses `call`, with each of its results that the caller gave null.
template <typename... Result>
CUresult refuse(const char* call, Result*... results) {
    ((results != nullptr ? void(*results = Result{}) : void()), ...);
    // The results are cleared before this call, so they are null or zero even when it returns the
    // error of initialisedFor. With no results the fold over the comma is empty, which C++ allows,
    // and nothing is written.
    return moduleNotRun(call);
}

}  // namespace

extern "C" {

// The program's kernels are loaded with it.
CUresult cuModuleGetLoadingMode(CUmoduleLoadingMode* mode) {
    // Comes before the check of `mode`, so a failure here is reported even when `mode` is null,
    // and `*mode` is left as it was.
    if (const CUresult r = initialisedFor(false))
        return r;
    if (mode == nullptr)
        return CUDA_ERROR_INVALID_VALUE;
    *mode = CU_MODULE_EAGER_LOADING;
    return CUDA_SUCCESS;
}

CUresult cuModuleLoad(CUmodule* module, const char*) { return refuse("cuModuleLoad", module); }

CUresult cuModuleLoadData(CUmodule* module, const void*) { return refuse("cuModuleLoadData", module); }

CUresult cuModuleLoadDataEx(CUmodule* module, const void*, unsigned int, CUjit_option*, void**) {
    return refuse("cuModuleLoadDataEx", module);
}

CUresult cuModuleLoadFatBinary(CUmodule* module, const void*) { return refuse("cuModuleLoadFatBinary", module); }

// The handle is not looked at: cuModuleLoad and its kin hand out null, so there is nothing to
// release.
CUresult cuModuleUnload(CUmodule) { return refuse("cuModuleUnload"); }

CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule, const char*) {
    return refuse("cuModuleGetFunction", hfunc);
}

// Result{} is 0 for an integer, so a caller that ignores the error sees a module with no
// functions.
CUresult cuModuleGetFunctionCount(unsigned int* count, CUmodule) { return refuse("cuModuleGetFunctionCount", count); }

// The caller's array is not passed to refuse, which would clear just its first element; it stays
// as it was.
CUresult cuModuleEnumerateFunctions(CUfunction*, unsigned int, CUmodule) {
    return refuse("cuModuleEnumerateFunctions");
}

CUresult cuModuleGetGlobal_v2(CUdeviceptr* dptr, size_t* bytes, CUmodule, const char*) {
    // Either pointer may be null, since refuse tests each by itself. The message names the call as
    // programs write it, without the suffix _v2 that cuda.h adds by macro.
    return refuse("cuModuleGetGlobal", dptr, bytes);
}

// ---- The linker

CUresult cuLinkCreate_v2(unsigned int, CUjit_option*, void**, CUlinkState* stateOut) {
    return refuse("cuLinkCreate", stateOut);
}

CUresult cuLinkAddData_v2(CUlinkState, CUjitInputType, void*, size_t, const char*, unsigned int, CUjit_option*,
                          void**) {
    return refuse("cuLinkAddData");
}

CUresult cuLinkAddFile_v2(CUlinkState, CUjitInputType, const char*, unsigned int, CUjit_option*, void**) {
    return refuse("cuLinkAddFile");
}

CUresult cuLinkComplete(CUlinkState, void** cubinOut, size_t* sizeOut) {
    // Leaves a null cubin of size 0, so the pair agree with each other.
    return refuse("cuLinkComplete", cubinOut, sizeOut);
}

CUresult cuLinkDestroy(CUlinkState) { return refuse("cuLinkDestroy"); }

// ---- Libraries and their kernels

CUresult cuLibraryLoadData(CUlibrary* library, const void*, CUjit_option*, void**, unsigned int, CUlibraryOption*,
                           void**, unsigned int) {
    return refuse("cuLibraryLoadData", library);
}

CUresult cuLibraryLoadFromFile(CUlibrary* library, const char*, CUjit_option*, void**, unsigned int,
                               CUlibraryOption*, void**, unsigned int) {
    return refuse("cuLibraryLoadFromFile", library);
}

CUresult cuLibraryUnload(CUlibrary) { return refuse("cuLibraryUnload"); }

CUresult cuLibraryGetKernel(CUkernel* pKernel, CUlibrary, const char*) {
    return refuse("cuLibraryGetKernel", pKernel);
}

CUresult cuLibraryGetKernelCount(unsigned int* count, CUlibrary) { return refuse("cuLibraryGetKernelCount", count); }

// As in cuModuleEnumerateFunctions, the array of kernels is left untouched.
CUresult cuLibraryEnumerateKernels(CUkernel*, unsigned int, CUlibrary) { return refuse("cuLibraryEnumerateKernels"); }

CUresult cuLibraryGetModule(CUmodule* pMod, CUlibrary) { return refuse("cuLibraryGetModule", pMod); }

CUresult cuLibraryGetGlobal(CUdeviceptr* dptr, size_t* bytes, CUlibrary, const char*) {
    return refuse("cuLibraryGetGlobal", dptr, bytes);
}

CUresult cuLibraryGetManaged(CUdeviceptr* dptr, size_t* bytes, CUlibrary, const char*) {
    return refuse("cuLibraryGetManaged", dptr, bytes);
}

CUresult cuLibraryGetUnifiedFunction(void** fptr, CUlibrary, const char*) {
    return refuse("cuLibraryGetUnifiedFunction", fptr);
}

CUresult cuKernelGetFunction(CUfunction* pFunc, CUkernel) { return refuse("cuKernelGetFunction", pFunc); }

CUresult cuKernelGetLibrary(CUlibrary* pLib, CUkernel) { return refuse("cuKernelGetLibrary", pLib); }

// Result is `const char*` here, so the name becomes a null pointer, not an empty string: check the
// code before printing it.
CUresult cuKernelGetName(const char** name, CUkernel) { return refuse("cuKernelGetName", name); }

CUresult cuKernelGetAttribute(int* pi, CUfunction_attribute, CUkernel, CUdevice) {
    // The 0 written to `*pi` stands for no answer, and is not the attribute's value.
    return refuse("cuKernelGetAttribute", pi);
}

CUresult cuKernelSetAttribute(CUfunction_attribute, int, CUkernel, CUdevice) {
    return refuse("cuKernelSetAttribute");
}

CUresult cuKernelSetCacheConfig(CUkernel, CUfunc_cache, CUdevice) { return refuse("cuKernelSetCacheConfig"); }

CUresult cuKernelGetParamInfo(CUkernel, size_t, size_t* paramOffset, size_t* paramSize) {
    return refuse("cuKernelGetParamInfo", paramOffset, paramSize);
}

}  // extern "C"
