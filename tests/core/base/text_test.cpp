/*
 * Checks percent decoding and the ASCII-only helpers for case, trimming and hex digits, including
 * the inputs they must leave alone or refuse.
 */
#include "core/base/text.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(Text, PercentDecodeFollowsPathAndQueryRules) {
    struct Case {
        std::string_view text;
        bool plusIsSpace;
        std::optional<std::string> decoded;
    };
    // A cut-off or non-hex escape makes the whole result nullopt, not a partly decoded text.
    const Case cases[] = {
        {"a%20b+c", false, "a b+c"},   {"a%20b+c", true, "a b c"},
        {"%C3%A9%c3%a9", false, "éé"}, {"%00", false, std::string(1, '\0')},
        {"100%", false, std::nullopt}, {"%4", false, std::nullopt},
        {"%G1", true, std::nullopt},   {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.text, c.plusIsSpace), c.decoded) << c.text;
}

TEST(Text, ASCIIRulesLeaveOtherBytesAlone) {
    EXPECT_TRUE(EqualsIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(EqualsIgnoreCase("Host", "Hosts"));
    // The two letters differ in bytes outside ASCII, so they are not folded.
    EXPECT_FALSE(EqualsIgnoreCase("É", "é"));
    EXPECT_EQ(LowerASCII("HTTP://Éé"), "http://Éé");
    EXPECT_EQ(UpperASCII("fr| éé"), "FR| éé");
    EXPECT_EQ(TrimSpaces(" \tvalue \t"), "value");
    EXPECT_EQ(TrimSpaces("\r\nvalue\r\n", " \r\n"), "value");
    EXPECT_EQ(TrimSpaces(" \t "), "");
    // Upper and lower case digits both count: 15 * 16 + 10 = 250, or 0xfa.
    EXPECT_EQ(HexDigit('f') * 16 + HexDigit('A'), 0xfa);
    EXPECT_EQ(HexDigit('g'), -1);
}

}  // namespace
}  // namespace vornex
