// What device functions ask of the runtime: the device's clock, the address space of a pointer,
// and a breakpoint. Kernels are host code here, so their clock() is the C library's name: the
// runtime takes its place, counting the device's cycles in a GPU thread and handing every other
// call on to the C library.
#include "blocks.h"
#include "runtime.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

// Whether `p` is a __shared__ variable of the block on this worker.
bool inStaticShared(const void* p) {
    const char* c = static_cast<const char*>(p);
    for (const ThreadLocalBlock& b : workerThreadLocalStorage())
        if (c >= b.start && c < b.start + b.size)
            return true;
    return false;
}

// Whether a debugger traces this process.
bool debuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1)
            break;
    std::fclose(status);
    return tracer != 0;
}

}  // namespace

namespace cpu_runtime {
namespace detail {

// Learnt at the worker's first question. A module's block is missing where this thread has not
// allocated it yet, as the C library allocates those of modules loaded later on first use.
const std::vector<ThreadLocalBlock>& workerThreadLocalStorage() {
    thread_local const std::vector<ThreadLocalBlock> blocks = [] {
        std::vector<ThreadLocalBlock> found;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_TLS && info->dlpi_tls_data != nullptr)
                        static_cast<std::vector<ThreadLocalBlock>*>(data)->push_back(
                            ThreadLocalBlock{info->dlpi_tls_modid, static_cast<const char*>(info->dlpi_tls_data),
                                             info->dlpi_phdr[i].p_memsz});
                return 0;
            },
            &found);
        return found;
    }();
    return blocks;
}

long long deviceCycles() noexcept {
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    return (long long)((__int128)ns * deviceClockRateKHz / 1000000);
}

AddressSpace addressSpaceOf(const void* ptr) noexcept {
    const AddressSpace space = blockSpaceOf(ptr);
    if (space == AddressSpace::global && insideGpuThread() && inStaticShared(ptr))
        return AddressSpace::shared;
    return space;
}

void breakpoint() noexcept {
    if (debuggerAttached())
        raise(SIGTRAP);
}

}  // namespace detail
}  // namespace cpu_runtime

extern "C" std::clock_t clock() noexcept {
    if (insideGpuThread())
        return std::clock_t(deviceCycles());
    using Clock = std::clock_t (*)();
    static const auto library = reinterpret_cast<Clock>(dlsym(RTLD_NEXT, "clock"));
    return library != nullptr ? library() : std::clock_t(-1);
}
