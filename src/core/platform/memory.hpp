#pragma once
// Memory the system hands out in huge pages where it can.

#include <cstddef>

namespace vornex::platform {

inline constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// `bytes` (a multiple of kHugePage), aligned to kHugePage; nullptr when the system has none.
void* AllocateHugeAligned(std::size_t bytes);
void FreeHugeAligned(void* pointer) noexcept;

}  // namespace vornex::platform
