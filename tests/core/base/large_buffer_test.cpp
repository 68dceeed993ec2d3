#include "core/base/large_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornex {
namespace {

// Every short length goes through its own inline copy; growth keeps what was written.
TEST(LargeText, AppendsKeepEveryByteAcrossGrowth) {
    LargeText text;
    std::string expected;
    for (int round = 0; round < 300; ++round) {
        for (std::size_t size = 0; size <= 40; ++size) {
            std::string piece(size, ' ');
            for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (round + i * 7) % 26);
            text.append(piece);
            expected += piece;
        }
    }
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(std::string_view(text), expected);
}

}  // namespace
}  // namespace vornex
