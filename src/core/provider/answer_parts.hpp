#pragma once
// A list answer cut between the elements of its array, so that its parts can be read at once.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vornex {

// A part of the answer, and whether its array must be opened or closed to read it alone.
struct AnswerPart {
    std::string_view elements;
    bool open = true;
    bool close = true;
};

// The answer cut into at most `count` parts of about equal size, each cut after a '}' that a ','
// and a '{' follow (white space allowed between); the whole answer as one part when it is no array
// or no cut is found. A cut is not checked: one that falls inside a string or a nested value
// leaves the part before it malformed, which reading that part reports.
std::vector<AnswerPart> AnswerParts(std::string_view answer, std::size_t count);

}  // namespace vornex
