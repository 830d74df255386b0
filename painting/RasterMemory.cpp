#include "RasterMemory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace painting {

namespace {
// Below this a plain calloc is as fast and wastes no address space.
constexpr std::size_t kMappedThreshold = std::size_t(4) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// A mapping is whole huge pages, so that the kernel can back all of it with them.
std::size_t MappedLength(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}
} // namespace

void* AllocateRaster(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= kMappedThreshold) {
        const std::size_t length = MappedLength(bytes);
        void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return nullptr;
        madvise(memory, length, MADV_HUGEPAGE);
        return memory;
    }
#endif
    return std::calloc(bytes ? bytes : 1, 1);
}

void RasterRelease::operator()(void* memory) const
{
#if defined(__linux__)
    if (bytes >= kMappedThreshold) {
        munmap(memory, MappedLength(bytes));
        return;
    }
#endif
    std::free(memory);
}

} // namespace painting
