#pragma once
// FNV-1a: the same seed gives the same generated content on every build and machine.

#include <cstdint>
#include <string_view>

namespace vornex::fake {

inline std::uint64_t stableHash(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace vornex::fake
