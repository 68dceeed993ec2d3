#include "core/provider/answer_parts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornex {
namespace {

// Each part as its text with the brackets it needs to be read alone.
std::vector<std::string> bracketed(std::string_view answer, std::size_t count) {
    std::vector<std::string> out;
    for (const AnswerPart& part : AnswerParts(answer, count))
        out.push_back((part.open ? "[" : "") + std::string(part.elements) + (part.close ? "]" : ""));
    return out;
}

TEST(AnswerParts, CutsBetweenElementsNearEqualShares) {
    struct Case {
        std::string answer;
        std::size_t count;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        // the first cut at or past each share
        {R"([{"a":1},{"a":2},{"a":3},{"a":4}])", 2, {R"([{"a":1},{"a":2},{"a":3}])", R"([{"a":4}])"}},
        {R"([{"a":1},{"a":2},{"a":3},{"a":4},{"a":5},{"a":6}])",
         3,
         {R"([{"a":1},{"a":2},{"a":3}])", R"([{"a":4},{"a":5}])", R"([{"a":6}])"}},
        // white space around the comma, and around the array
        {" [{\"a\":1} ,\n {\"a\":2},{\"a\":3}] \n", 2, {" [{\"a\":1} ,\n {\"a\":2}]", "[{\"a\":3}] \n"}},
        // fewer parts than asked when the elements run out
        {R"([{"a":1},{"a":2}])", 4, {R"([{"a":1}])", R"([{"a":2}])"}},
        // nothing to cut: no array, one element, elements that are not objects
        {R"({"a":[{"b":1},{"b":2}]})", 2, {R"({"a":[{"b":1},{"b":2}]})"}},
        {R"([{"a":1}])", 3, {R"([{"a":1}])"}},
        {"[1,2,3,4]", 2, {"[1,2,3,4]"}},
        {"", 2, {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(bracketed(c.answer, c.count), c.parts) << c.answer;
}

TEST(AnswerParts, ACutInsideAStringOrANestedValueLeavesThePartBeforeItUnclosed) {
    // The first place past the middle that looks like a cut lies in a string, then in a nested array.
    EXPECT_EQ(bracketed(R"([{"a":1},{"p":"xx},{"},{"a":2}])", 2),
              (std::vector<std::string>{R"([{"a":1},{"p":"xx}])", R"([{"},{"a":2}])"}));
    EXPECT_EQ(bracketed(R"([{"a":1},{"n":[{"b":1},{"b":2}]}])", 2),
              (std::vector<std::string>{R"([{"a":1},{"n":[{"b":1}])", R"([{"b":2}]}])"}));
}

}  // namespace
}  // namespace vornex
