#pragma once
// A list answer cut between the elements of its array, so that its parts can be read at once.

#include <cstddef>
#include <optional>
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

// The same cuts made in an answer while it arrives, each part at least `partBytes` long: `received`
// is the answer's beginning, longer at each call.
class AnswerCutter {
public:
    explicit AnswerCutter(std::size_t partBytes) : partBytes_(partBytes), scan_(partBytes) {}
    // The next part that `received` holds whole, if any; none ever when the answer is no array.
    std::optional<AnswerPart> next(std::string_view received);
    // The part after the last cut, once the whole answer is in.
    AnswerPart rest(std::string_view answer) const { return {answer.substr(start_), start_ != 0, false}; }

private:
    std::size_t partBytes_;
    std::size_t start_ = 0;  // of the part being cut
    std::size_t scan_;       // where the search for its end goes on
    std::optional<bool> array_;
};

}  // namespace vornex
