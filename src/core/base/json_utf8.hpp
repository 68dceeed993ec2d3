#pragma once
// UTF-8 well-formedness as JSON readers and writers judge it: no overlong forms, no surrogates,
// nothing above U+10FFFF.

#include <cstddef>

namespace vornex::json_utf8 {

// Length of the well-formed sequence starting at `p` (at most `available` bytes), 0 if none.
inline std::size_t sequenceLength(const unsigned char* p, std::size_t available) {
    unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < available && p[i] >= low && p[i] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4
                                                                                                        : 0;
    }
    return 0;
}

}  // namespace vornex::json_utf8
