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

// The parts an answer arriving `piece` bytes at a time is cut into, bracketed as above.
std::vector<std::string> cutWhileArriving(std::string_view answer, std::size_t partBytes, std::size_t piece) {
    AnswerCutter cutter(partBytes);
    std::vector<std::string> out;
    auto keep = [&](const AnswerPart& part) {
        out.push_back((part.open ? "[" : "") + std::string(part.elements) + (part.close ? "]" : ""));
    };
    for (std::size_t received = std::min(piece, answer.size());;
         received = std::min(received + piece, answer.size())) {
        while (auto part = cutter.next(answer.substr(0, received))) keep(*part);
        if (received == answer.size()) break;
    }
    keep(cutter.rest(answer));
    return out;
}

TEST(AnswerParts, AnArrivingAnswerIsCutAsItWouldBeWhole) {
    struct Case {
        std::string answer;
        std::size_t partBytes;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        // each part at least partBytes long, white space kept where it lies
        {R"([{"a":1},{"a":2},{"a":3},{"a":4}])", 9, {R"([{"a":1},{"a":2}])", R"([{"a":3},{"a":4}])"}},
        {" [{\"a\":1} ,\n {\"a\":2} ,\n {\"a\":3}] ", 4, {" [{\"a\":1}]", "[{\"a\":2}]", "[{\"a\":3}] "}},
        // a '}' at the end of what has arrived waits for what follows it
        {R"([{"a":{"b":1}},{"a":2}])", 2, {R"([{"a":{"b":1}}])", R"([{"a":2}])"}},
        // cuts in a string, left for the reader to refuse
        {R"([{"p":"x},{"},{"a":2}])", 2, {R"([{"p":"x}])", R"([{"}])", R"([{"a":2}])"}},
        // nothing to cut
        {R"({"a":[{"b":1},{"b":2}]})", 2, {R"({"a":[{"b":1},{"b":2}]})"}},
        {"  ", 1, {"  "}},
    };
    for (const Case& c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.answer.size()})
            EXPECT_EQ(cutWhileArriving(c.answer, c.partBytes, piece), c.parts) << c.answer << " by " << piece;
}

}  // namespace
}  // namespace vornex
