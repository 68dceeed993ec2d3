#include <sys/mman.h>

#include <cstdlib>

#include "core/platform/memory.hpp"

namespace vornex::platform {

void* AllocateHugeAligned(std::size_t bytes) {
    void* pointer = std::aligned_alloc(kHugePage, bytes);
    if (pointer) ::madvise(pointer, bytes, MADV_HUGEPAGE);  // only a hint: refused, small pages serve
    return pointer;
}

void FreeHugeAligned(void* pointer) noexcept {
    std::free(pointer);
}

}  // namespace vornex::platform
