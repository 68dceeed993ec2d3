#include "core/provider/answer_parts.hpp"

#include <algorithm>

namespace vornex {
namespace {

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// Where a cut at or past `from` falls: the end of the part before it and the start of the next.
// `undecided` is set to the last '}' examined when the text ends before telling whether it is one.
struct Cut {
    std::size_t end = std::string_view::npos;
    std::size_t next = 0;
    std::size_t undecided = std::string_view::npos;
};

Cut findCut(std::string_view text, std::size_t from) {
    Cut cut;
    for (std::size_t at = text.find('}', from); at != std::string_view::npos; at = text.find('}', at + 1)) {
        const std::size_t comma = skipSpace(text, at + 1);
        if (comma < text.size() && text[comma] != ',') continue;
        const std::size_t next = skipSpace(text, comma + 1);
        if (comma >= text.size() || next >= text.size()) {
            cut.undecided = at;
            break;
        }
        if (text[next] == '{') {
            cut.end = at + 1;
            cut.next = next;
            break;
        }
    }
    return cut;
}

bool opensArray(std::string_view text) {
    const std::size_t first = skipSpace(text, 0);
    return first < text.size() && text[first] == '[';
}

}  // namespace

std::vector<AnswerPart> AnswerParts(std::string_view answer, std::size_t count) {
    if (!opensArray(answer)) count = 1;
    std::vector<AnswerPart> parts;
    std::size_t start = 0;  // of the part being cut
    for (std::size_t n = 1; n < count; ++n) {
        const Cut cut = findCut(answer, std::max(start, answer.size() / count * n));
        if (cut.end == std::string_view::npos) break;
        parts.push_back({answer.substr(start, cut.end - start), start != 0, true});
        start = cut.next;
    }
    parts.push_back({answer.substr(start), start != 0, false});
    return parts;
}

std::optional<AnswerPart> AnswerCutter::next(std::string_view received) {
    if (!array_) {
        if (skipSpace(received, 0) >= received.size()) return std::nullopt;
        array_ = opensArray(received);
    }
    if (!*array_ || scan_ >= received.size()) return std::nullopt;
    const Cut cut = findCut(received, scan_);
    if (cut.end == std::string_view::npos) {
        scan_ = cut.undecided == std::string_view::npos ? received.size() : cut.undecided;
        return std::nullopt;
    }
    const AnswerPart part{received.substr(start_, cut.end - start_), start_ != 0, true};
    start_ = cut.next;
    scan_ = start_ + partBytes_;
    return part;
}

}  // namespace vornex
