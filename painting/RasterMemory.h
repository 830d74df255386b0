// Zeroed pixel memory; large rasters ask the kernel for huge pages to cut page-fault cost.
#pragma once

#include <cstddef>
#include <memory>

namespace painting {

struct RasterRelease {
    std::size_t bytes = 0;
    void operator()(void* memory) const;
};

template <typename T>
using RasterPtr = std::unique_ptr<T[], RasterRelease>;

// Returns nullptr when the memory cannot be had.
void* AllocateRaster(std::size_t bytes);

template <typename T>
RasterPtr<T> MakeRaster(std::size_t count)
{
    std::size_t bytes = count * sizeof(T);
    return RasterPtr<T>(static_cast<T*>(AllocateRaster(bytes)), RasterRelease{bytes});
}

} // namespace painting
