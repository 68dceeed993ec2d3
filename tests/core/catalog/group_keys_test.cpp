#include "core/catalog/group_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornex {
namespace {

// Numbers in order of first appearance, through the table's growth; absent keys are not found.
TEST(GroupKeys, NumbersKeysInOrderOfFirstAppearance) {
    GroupKeys keys;
    EXPECT_FALSE(keys.find("movie|film|"));
    for (int round = 0; round < 2; ++round)
        for (std::uint32_t i = 0; i < 20000; ++i)
            ASSERT_EQ(keys.intern(i == 0 ? std::string() : "movie|film " + std::to_string(i) + "|"), i);
    ASSERT_EQ(keys.size(), 20000u);
    EXPECT_EQ(keys.key(0), "");
    EXPECT_EQ(keys.key(7), "movie|film 7|");
    EXPECT_EQ(keys.find("movie|film 19999|"), std::optional<std::uint32_t>(19999));
    EXPECT_FALSE(keys.find("movie|film 20000|"));
    EXPECT_FALSE(keys.find("movie|film 7"));
}

}  // namespace
}  // namespace vornex
