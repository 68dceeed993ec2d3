#include <malloc.h>

#include "core/platform/memory.hpp"

// Large pages need a privilege users do not hold: ordinary pages, aligned all the same.

namespace vornex::platform {

void* AllocateHugeAligned(std::size_t bytes) {
    return _aligned_malloc(bytes, kHugePage);
}

void FreeHugeAligned(void* pointer) noexcept {
    _aligned_free(pointer);
}

}  // namespace vornex::platform
