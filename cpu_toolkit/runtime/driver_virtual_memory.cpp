// The driver's virtual memory management on the processor's own: a reservation is address space
// mapped without access (PROT_NONE), an allocation a memory file (memfd), a mapping the file's
// pages mapped into a reservation. What is open to access is registered with the runtime as
// device memory, each run of adjacent accessible mappings as one range, so that copies and kernels
// may cross from one mapping into the next, as they do on a GPU.
#include "driver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

using namespace cpu_runtime::detail;

namespace {

// One memory file, shared by every mapping made of it. Two counts keep it alive: `references`
// decides whether the program may still use the handle, `mappings` whether the pages are still in
// use somewhere. Only when both reach zero does forgetIfUnused close the file and drop the entry.
struct Allocation {
    int file;  // the memory file
    std::size_t size;
    CUmemAllocationProp prop;
    int references = 1;  // the handle's, and cuMemRetainAllocationHandle's
    // Counted up by map and down by unmap, one for each entry of `mappings_` that carries this
    // handle.
    int mappings = 0;
};

// The value of an entry in `mappings_`, whose key is the start address. It names its allocation by
// handle rather than by pointer, so each use looks the allocation up again.
struct Mapping {
    std::size_t size;
    CUmemGenericAllocationHandle handle;
    // Matches the PROT_NONE that map passes to mmap: fresh mappings stay closed until setAccess
    // opens them.
    CUmemAccess_flags access = CU_MEM_ACCESS_FLAGS_PROT_NONE;
};

// The unit of the whole interface: mmap takes only page-aligned fixed addresses and file offsets,
// so sizes, offsets and addresses are held to multiples of it.
std::size_t pageBytes() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// Zero counts as a multiple, which suits an offset; callers that need a real size test for zero
// themselves.
bool pageMultiple(std::size_t n) { return n % pageBytes() == 0; }

char* at(CUdeviceptr p) { return static_cast<char*>(address(p)); }

// Maps [start, start + size) as reserved address space again: no memory, no access.
bool reserveAgain(char* start, std::size_t size) {
    // MAP_FIXED replaces the old pages in one step. Unmapping first and reserving afterwards would
    // leave a moment in which another mmap of the process could take the addresses.
    return mmap(start, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == start;
}

// Translates the access flag into mprotect's bits; whatever is neither read nor read-write closes
// the pages.
int protectionOf(CUmemAccess_flags access) {
    switch (access) {
    case CU_MEM_ACCESS_FLAGS_PROT_READ: return PROT_READ;
    case CU_MEM_ACCESS_FLAGS_PROT_READWRITE: return PROT_READ | PROT_WRITE;
    default: return PROT_NONE;
    }
}

// What cuMemCreate and the granularity accept: pinned memory of the device, which no other process
// opens, uncompressed and for ordinary use.
CUresult checkProperties(const CUmemAllocationProp* prop) {
    // The null test must come first, as the rest reads through `prop`.
    if (prop == nullptr || prop->type != CU_MEM_ALLOCATION_TYPE_PINNED ||
        prop->location.type != CU_MEM_LOCATION_TYPE_DEVICE)
        return CUDA_ERROR_INVALID_VALUE;
    // There is one device, ordinal 0. The kind of location is checked before this, so a location
    // that is no device gives an invalid value rather than an invalid device.
    if (prop->location.id != 0)
        return CUDA_ERROR_INVALID_DEVICE;
    if (prop->requestedHandleTypes != CU_MEM_HANDLE_TYPE_NONE || prop->allocFlags.compressionType != 0 ||
        prop->allocFlags.usage != 0)
        return CUDA_ERROR_NOT_SUPPORTED;
    return CUDA_SUCCESS;
}

// The books of reservations, allocations and mappings, kept in step with the address space under
// one mutex. The order of use is reserve, create, map, setAccess, and back through unmap to
// release and unreserve; release may also come before unmap, since a mapping keeps its allocation.
// The public methods take the lock and the private helpers expect it held, so a helper must not
// call a public method: the mutex is not recursive.
class VirtualMemory {
public:
    CUresult reserve(CUdeviceptr* ptr, std::size_t size, std::size_t alignment, CUdeviceptr hint) {
        // An alignment of zero passes the power-of-two test, as 0 & (0 - 1) is 0, and the next
        // step raises it to a page.
        if (ptr == nullptr || size == 0 || !pageMultiple(size) || (alignment & (alignment - 1)) != 0)
            return CUDA_ERROR_INVALID_VALUE;
        const std::size_t align = std::max(alignment, pageBytes());
        // Room to align the start: the slack before and after is given back.
        void* room = mmap(address(hint), size + align, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (room == MAP_FAILED)
            return CUDA_ERROR_OUT_OF_MEMORY;
        char* first = static_cast<char*>(room);
        // The outer `% align` turns a full step into zero when `first` is aligned already. With an
        // alignment of 0x10000 and `first` at 0x7f0000003000, the remainder is 0x3000, so `start`
        // lies 0xd000 further, at 0x7f0000010000.
        char* start = first + (align - deviceAddress(first) % align) % align;
        if (start > first)
            munmap(first, std::size_t(start - first));
        // Needs no test like the one before it: `start` moves by less than `align`, so some slack
        // is left at the end. In the example above that is 0x10000 - 0xd000 = 0x3000 bytes.
        munmap(start + size, std::size_t(first + size + align - (start + size)));
        std::lock_guard<std::mutex> lock(mutex_);
        // The size recorded is the one asked for, without the slack, and unreserve must be given
        // the same.
        reservations_[start] = size;
        *ptr = deviceAddress(start);
        return CUDA_SUCCESS;
    }

    // A reservation goes whole, once nothing is mapped in it.
    CUresult unreserve(CUdeviceptr ptr, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = reservations_.find(at(ptr));
        // Start and size must both match the reservation. Of 0x20000 reserved bytes, freeing the
        // first 0x10000 is refused, and so is freeing all of them while a single page is still
        // mapped.
        if (found == reservations_.end() || found->second != size || anyMappingIn(found->first, size))
            return CUDA_ERROR_INVALID_VALUE;
        munmap(found->first, size);
        // Comes after munmap, which still reads the start address through `found`.
        reservations_.erase(found);
        return CUDA_SUCCESS;
    }

    // Makes the memory file and enters it under a new handle. The system calls touch nothing
    // shared, so the lock is taken only for the entry, and `*handle` is written only on success.
    CUresult create(CUmemGenericAllocationHandle* handle, std::size_t size, const CUmemAllocationProp* prop) {
        if (handle == nullptr || size == 0 || !pageMultiple(size))
            return CUDA_ERROR_INVALID_VALUE;
        if (const CUresult r = checkProperties(prop))
            return r;
        const int file = memfd_create("cuMemCreate", MFD_CLOEXEC);
        if (file < 0)
            return CUDA_ERROR_OUT_OF_MEMORY;
        // A new memory file is empty, and touching a mapped page past a file's end raises SIGBUS,
        // so the file gets its full length here. Its bytes read as zero.
        if (ftruncate(file, off_t(size)) != 0) {
            // No entry owns the descriptor yet, so it must be closed here or it would leak.
            close(file);
            return CUDA_ERROR_OUT_OF_MEMORY;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Incremented before use, so the first handle is 1 and zero is never given out. A number
        // is not used again after its allocation is gone.
        nextHandle_ += 1;
        allocations_.emplace(nextHandle_, Allocation{file, size, *prop});
        *handle = nextHandle_;
        return CUDA_SUCCESS;
    }

    // The memory stays while it is mapped; the handle goes with its last reference.
    CUresult release(CUmemGenericAllocationHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Allocation* allocation = live(handle);
        if (allocation == nullptr)
            return CUDA_ERROR_INVALID_VALUE;
        // live() has ensured a count above zero, so this cannot go below it. A further release of
        // a handle at zero fails even while its memory is still mapped.
        allocation->references -= 1;
        // May erase the entry, after which `allocation` dangles; nothing may use it from here on.
        forgetIfUnused(handle);
        return CUDA_SUCCESS;
    }

    // Lays part of an allocation's file over reserved addresses. The mapping starts without
    // access, so there is nothing to register with the runtime until setAccess.
    CUresult map(CUdeviceptr ptr, std::size_t size, std::size_t offset, CUmemGenericAllocationHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Allocation* allocation = live(handle);
        char* start = at(ptr);
        // The order matters: `allocation` is tested before it is read, and `offset >
        // allocation->size` before the subtraction, which would otherwise wrap around. With an
        // allocation of 8192 bytes and an offset of 4096, 4096 bytes remain, so a size of 8192 is
        // refused without forming a sum that could overflow.
        if (allocation == nullptr || size == 0 || !pageMultiple(deviceAddress(start)) || !pageMultiple(size) ||
            !pageMultiple(offset) || offset > allocation->size || size > allocation->size - offset ||
            !reserved(start, size) || anyMappingIn(start, size))
            return CUDA_ERROR_INVALID_VALUE;
        // MAP_FIXED puts the file's pages in place of the reserved ones, hence the checks before
        // it: it would silently replace whatever lay there. MAP_SHARED lets two mappings of the
        // same offset see each other's writes.
        if (mmap(start, size, PROT_NONE, MAP_SHARED | MAP_FIXED, allocation->file, off_t(offset)) != start)
            return CUDA_ERROR_OUT_OF_MEMORY;
        mappings_[start] = Mapping{size, handle};
        allocation->mappings += 1;
        return CUDA_SUCCESS;
    }

    // Undoes whole mappings only. The range may span several adjacent ones but must begin and end
    // on their borders, or nothing is changed.
    CUresult unmap(CUdeviceptr ptr, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<char*> covered = mappingsCovering(at(ptr), size);
        if (covered.empty())
            return CUDA_ERROR_INVALID_VALUE;
        for (char* start : covered) {
            // A copy, because the size and handle are still needed after the entry is erased.
            const Mapping mapping = mappings_[start];
            reserveAgain(start, mapping.size);
            mappings_.erase(start);
            // The entry is sure to exist: an allocation with a mapping left is not forgotten, even
            // after its last release. The count must drop before forgetIfUnused looks at it.
            allocations_[mapping.handle].mappings -= 1;
            forgetIfUnused(mapping.handle);
        }
        // Run after the loop, when `mappings_` no longer holds the removed entries. Taking out the
        // middle one of three accessible mappings splits one registered run into two.
        registerAccessibleRuns(reservationOf(at(ptr)));
        return CUDA_SUCCESS;
    }

    // Checks every descriptor before it changes anything, so a bad one leaves the protection as it
    // was.
    CUresult setAccess(CUdeviceptr ptr, std::size_t size, const CUmemAccessDesc* desc, std::size_t count) {
        if (desc == nullptr || count == 0)
            return CUDA_ERROR_INVALID_VALUE;
        CUmemAccess_flags access = CU_MEM_ACCESS_FLAGS_PROT_NONE;
        for (std::size_t i = 0; i < count; ++i) {
            if (desc[i].location.type != CU_MEM_LOCATION_TYPE_DEVICE ||
                (desc[i].flags != CU_MEM_ACCESS_FLAGS_PROT_NONE && desc[i].flags != CU_MEM_ACCESS_FLAGS_PROT_READ &&
                 desc[i].flags != CU_MEM_ACCESS_FLAGS_PROT_READWRITE))
                return CUDA_ERROR_INVALID_VALUE;
            if (desc[i].location.id != 0)
                return CUDA_ERROR_INVALID_DEVICE;
            // Each descriptor overwrites the one before, as all of them name device 0: read
            // followed by read-write gives read-write.
            access = desc[i].flags;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const std::vector<char*> covered = mappingsCovering(at(ptr), size);
        if (covered.empty())
            return CUDA_ERROR_INVALID_VALUE;
        for (char* start : covered) {
            mprotect(start, mappings_[start].size, protectionOf(access));
            // The access is kept beside the protection because getAccess, find and the
            // registration of runs read it from here.
            mappings_[start].access = access;
        }
        registerAccessibleRuns(reservationOf(at(ptr)));
        return CUDA_SUCCESS;
    }

    // Takes an address anywhere inside a mapping, where unmap and setAccess need the exact
    // borders.
    CUresult getAccess(unsigned long long* flags, const CUmemLocation* location, CUdeviceptr ptr) {
        if (flags == nullptr || location == nullptr || location->type != CU_MEM_LOCATION_TYPE_DEVICE)
            return CUDA_ERROR_INVALID_VALUE;
        if (location->id != 0)
            return CUDA_ERROR_INVALID_DEVICE;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto mapping = mappingHolding(at(ptr));
        if (mapping == mappings_.end())
            return CUDA_ERROR_INVALID_VALUE;
        *flags = mapping->second.access;
        return CUDA_SUCCESS;
    }

    // Looks up one mapping, not the registered run around it, and returns it by value, so the
    // result holds nothing that a later unmap could leave dangling. An address that is reserved
    // but not mapped gives an empty range.
    MappedRange find(const void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto mapping = mappingHolding(static_cast<char*>(const_cast<void*>(p)));
        if (mapping == mappings_.end())
            return {};
        return MappedRange{mapping->first, mapping->second.size, mapping->second.access};
    }

    CUresult retain(CUmemGenericAllocationHandle* handle, void* addr) {
        if (handle == nullptr)
            return CUDA_ERROR_INVALID_VALUE;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto mapping = mappingHolding(static_cast<char*>(addr));
        if (mapping == mappings_.end())
            return CUDA_ERROR_INVALID_VALUE;
        // Also brings back a handle whose references had run out: after create, map and release
        // the count is 0 and live() refuses the handle; retaining it through the mapped address
        // makes it 1 and usable again.
        allocations_[mapping->second.handle].references += 1;
        *handle = mapping->second.handle;
        return CUDA_SUCCESS;
    }

    // Answers only for a handle the program still holds. Memory that is mapped but whose handle
    // was released must be retained first.
    CUresult properties(CUmemAllocationProp* prop, CUmemGenericAllocationHandle handle) {
        if (prop == nullptr)
            return CUDA_ERROR_INVALID_VALUE;
        std::lock_guard<std::mutex> lock(mutex_);
        const Allocation* allocation = live(handle);
        if (allocation == nullptr)
            return CUDA_ERROR_INVALID_VALUE;
        *prop = allocation->prop;
        return CUDA_SUCCESS;
    }

    // Gives up everything at once, whatever the counts say. The runs leave the runtime's
    // registration before their addresses are unmapped, and unmapping a reservation takes the
    // mappings inside it along. `nextHandle_` is left alone, so handles from before do not come to
    // name new allocations.
    void releaseAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [start, size] : registeredRuns_)
            releaseMemory(start, MemoryKind::mapped);
        for (const auto& [start, size] : reservations_)
            munmap(start, size);
        for (const auto& [handle, allocation] : allocations_)
            close(allocation.file);
        registeredRuns_.clear();
        reservations_.clear();
        mappings_.clear();
        allocations_.clear();
    }

private:
    // A handle that the program still holds.
    Allocation* live(CUmemGenericAllocationHandle handle) {
        const auto found = allocations_.find(handle);
        // Being found is not enough: an allocation with no references stays listed while it is
        // mapped.
        return found != allocations_.end() && found->second.references > 0 ? &found->second : nullptr;
    }

    // To be called after either count has dropped, with a handle that is still listed, as the
    // result of the search is used unchecked.
    void forgetIfUnused(CUmemGenericAllocationHandle handle) {
        const auto found = allocations_.find(handle);
        if (found->second.references == 0 && found->second.mappings == 0) {
            close(found->second.file);
            allocations_.erase(found);
        }
    }

    // The reservation that holds `p`, as [start, end), or {null, null}.
    std::pair<char*, char*> reservationOf(char* p) {
        // The first reservation that starts after `p`; the only one that can hold `p` is therefore
        // the one before it.
        const auto next = reservations_.upper_bound(p);
        if (next == reservations_.begin())
            return {nullptr, nullptr};
        const auto& [start, size] = *std::prev(next);
        return p < start + size ? std::pair{start, start + size} : std::pair<char*, char*>{nullptr, nullptr};
    }

    bool reserved(char* start, std::size_t size) {
        const auto [first, end] = reservationOf(start);
        // Compares with the room left rather than adding `size` to the address, so a huge size
        // cannot wrap around.
        return first != nullptr && size <= std::size_t(end - start);
    }

    // Mappings never overlap, so looking at the two neighbours of `start` suffices. Ranges are
    // half open: beside a mapping [0x1000, 0x3000), a query that starts at 0x3000 finds no
    // overlap, one that starts at 0x2000 does.
    bool anyMappingIn(char* start, std::size_t size) {
        const auto next = mappings_.lower_bound(start);
        const bool overlapsNext = next != mappings_.end() && next->first < start + size;
        const bool overlapsPrevious = next != mappings_.begin() && std::prev(next)->first + std::prev(next)->second.size > start;
        return overlapsNext || overlapsPrevious;
    }

    std::map<char*, Mapping>::iterator mappingHolding(char* p) {
        const auto next = mappings_.upper_bound(p);
        // `p` equal to a mapping's start belongs to it, `p` equal to its end does not.
        if (next == mappings_.begin() || std::prev(next)->first + std::prev(next)->second.size <= p)
            return mappings_.end();
        return std::prev(next);
    }

    // The mappings that make up [start, start + size) exactly, one after another; none if they do not.
    std::vector<char*> mappingsCovering(char* start, std::size_t size) {
        std::vector<char*> covered;
        char* next = start;
        // Stops at the first gap or once the size is reached. With mappings of 0x2000 bytes at
        // 0x10000 and 0x1000 bytes at 0x12000, a size of 0x3000 gives both and 0x2000 the first;
        // 0x2800 ends at 0x13000, past the wanted 0x12800, and gives none.
        for (auto m = mappings_.find(start); m != mappings_.end() && m->first == next && next < start + size; ++m) {
            covered.push_back(m->first);
            next += m->second.size;
        }
        return size != 0 && next == start + size ? covered : std::vector<char*>{};
    }

    // Registers the reservation's accessible memory with the runtime anew, run by run.
    void registerAccessibleRuns(std::pair<char*, char*> reservation) {
        const auto [first, end] = reservation;
        // The old runs go first, since the new ones may cover the same addresses with other
        // borders. There is no increment in the loop head because erase returns the next run.
        for (auto run = registeredRuns_.lower_bound(first); run != registeredRuns_.end() && run->first < end;) {
            releaseMemory(run->first, MemoryKind::mapped);
            run = registeredRuns_.erase(run);
        }
        char* runStart = nullptr;
        char* runEnd = nullptr;
        // Closes the open run, if there is one. It is recorded only if the runtime took it, so
        // that nothing is released later that was never registered.
        auto endRun = [&] {
            if (runStart != nullptr && registerMappedMemory(runStart, std::size_t(runEnd - runStart)))
                registeredRuns_[runStart] = std::size_t(runEnd - runStart);
            runStart = nullptr;
        };
        for (auto m = mappings_.lower_bound(first); m != mappings_.end() && m->first < end; ++m) {
            // A gap or a closed mapping ends the run; a change between read and read-write does
            // not. Four adjacent mappings with read-write, read, none and read-write give two
            // runs: the first two together, and the last alone.
            if (runStart != nullptr && (m->first != runEnd || m->second.access == CU_MEM_ACCESS_FLAGS_PROT_NONE))
                endRun();
            if (m->second.access == CU_MEM_ACCESS_FLAGS_PROT_NONE)
                continue;
            if (runStart == nullptr)
                runStart = m->first;
            runEnd = m->first + m->second.size;
        }
        // The last run has no mapping after it to end it.
        endRun();
    }

    // Guards all members below. It is also held while runs are registered and released, so those
    // calls must not come back into this class.
    std::mutex mutex_;
    CUmemGenericAllocationHandle nextHandle_ = 0;
    std::map<CUmemGenericAllocationHandle, Allocation> allocations_;
    std::map<char*, std::size_t> reservations_;
    // By start address, without overlaps, and each inside one reservation; map refuses anything
    // else, and the neighbour searches rely on it.
    std::map<char*, Mapping> mappings_;
    // What the runtime currently knows, start to bytes. One run may stand for several mappings, so
    // its size can differ from that of the mapping at the same start.
    std::map<char*, std::size_t> registeredRuns_;
};

// Built at the first use, which C++ makes safe between threads. Its destruction neither unmaps nor
// closes anything; that is left to releaseAll.
VirtualMemory& virtualMemory() {
    static VirtualMemory memory;
    return memory;
}

// Makes a call of virtual memory management, which needs a current context.
template <typename Call>
CUresult managed(Call call) {
    // Initialisation and the refusal of calls come before the call's own checks, so their errors
    // win over a bad argument. Success is zero in both enumerations, which is why a bare result
    // serves as the condition.
    if (const CUresult r = initialisedFor(true))
        return r;
    if (const cudaError_t refused = callRefusal())
        return driverResult(refused);
    return call(virtualMemory());
}

}  // namespace

namespace cpu_runtime {
namespace detail {

void releaseVirtualMemory() { virtualMemory().releaseAll(); }

MappedRange findMapping(const void* p) { return virtualMemory().find(p); }

}  // namespace detail
}  // namespace cpu_runtime

extern "C" {

CUresult cuMemGetAllocationGranularity(size_t* granularity, const CUmemAllocationProp* prop,
                                       CUmemAllocationGranularity_flags option) {
    // Uses no state of the manager, but goes through `managed` for the same initial checks as the
    // other entries.
    return managed([&](VirtualMemory&) {
        // Minimum and recommended granularity are the same here, one page; `option` is only
        // checked.
        if (granularity == nullptr ||
            (option != CU_MEM_ALLOC_GRANULARITY_MINIMUM && option != CU_MEM_ALLOC_GRANULARITY_RECOMMENDED))
            return CUDA_ERROR_INVALID_VALUE;
        if (const CUresult r = checkProperties(prop))
            return r;
        *granularity = pageBytes();
        return CUDA_SUCCESS;
    });
}

CUresult cuMemAddressReserve(CUdeviceptr* ptr, size_t size, size_t alignment, CUdeviceptr addr,
                             unsigned long long flags) {
    return managed([&](VirtualMemory& vm) {
        return flags != 0 ? CUDA_ERROR_INVALID_VALUE : vm.reserve(ptr, size, alignment, addr);
    });
}

CUresult cuMemAddressFree(CUdeviceptr ptr, size_t size) {
    return managed([&](VirtualMemory& vm) { return vm.unreserve(ptr, size); });
}

CUresult cuMemCreate(CUmemGenericAllocationHandle* handle, size_t size, const CUmemAllocationProp* prop,
                     unsigned long long flags) {
    // `flags` must be zero and is tested before anything is created.
    return managed([&](VirtualMemory& vm) { return flags != 0 ? CUDA_ERROR_INVALID_VALUE : vm.create(handle, size, prop); });
}

CUresult cuMemRelease(CUmemGenericAllocationHandle handle) {
    return managed([&](VirtualMemory& vm) { return vm.release(handle); });
}

CUresult cuMemMap(CUdeviceptr ptr, size_t size, size_t offset, CUmemGenericAllocationHandle handle,
                  unsigned long long flags) {
    return managed(
        [&](VirtualMemory& vm) { return flags != 0 ? CUDA_ERROR_INVALID_VALUE : vm.map(ptr, size, offset, handle); });
}

CUresult cuMemUnmap(CUdeviceptr ptr, size_t size) {
    return managed([&](VirtualMemory& vm) { return vm.unmap(ptr, size); });
}

CUresult cuMemSetAccess(CUdeviceptr ptr, size_t size, const CUmemAccessDesc* desc, size_t count) {
    return managed([&](VirtualMemory& vm) { return vm.setAccess(ptr, size, desc, count); });
}

CUresult cuMemGetAccess(unsigned long long* flags, const CUmemLocation* location, CUdeviceptr ptr) {
    return managed([&](VirtualMemory& vm) { return vm.getAccess(flags, location, ptr); });
}

CUresult cuMemRetainAllocationHandle(CUmemGenericAllocationHandle* handle, void* addr) {
    return managed([&](VirtualMemory& vm) { return vm.retain(handle, addr); });
}

CUresult cuMemGetAllocationPropertiesFromHandle(CUmemAllocationProp* prop, CUmemGenericAllocationHandle handle) {
    return managed([&](VirtualMemory& vm) { return vm.properties(prop, handle); });
}

// No other process reaches this one's memory.
CUresult cuMemExportToShareableHandle(void*, CUmemGenericAllocationHandle, CUmemAllocationHandleType,
                                      unsigned long long) {
    return managed([](VirtualMemory&) { return CUDA_ERROR_NOT_SUPPORTED; });
}

// Leaves the handle unwritten, so the caller must go by the result.
CUresult cuMemImportFromShareableHandle(CUmemGenericAllocationHandle*, void*, CUmemAllocationHandleType) {
    return managed([](VirtualMemory&) { return CUDA_ERROR_NOT_SUPPORTED; });
}

}  // extern "C"
