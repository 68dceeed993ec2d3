#include "core/provider/answer_parts.hpp"

#include <algorithm>

namespace vornex {
namespace {

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

}  // namespace

std::vector<AnswerPart> AnswerParts(std::string_view answer, std::size_t count) {
    const std::size_t first = skipSpace(answer, 0);
    if (first >= answer.size() || answer[first] != '[') count = 1;
    std::vector<AnswerPart> parts;
    std::size_t start = 0;  // of the part being cut
    for (std::size_t n = 1; n < count; ++n) {
        std::size_t cut = std::string_view::npos, next = 0;
        for (std::size_t at = answer.find('}', std::max(start, answer.size() / count * n));
             at != std::string_view::npos; at = answer.find('}', at + 1)) {
            const std::size_t comma = skipSpace(answer, at + 1);
            if (comma >= answer.size() || answer[comma] != ',') continue;
            next = skipSpace(answer, comma + 1);
            if (next < answer.size() && answer[next] == '{') {
                cut = at + 1;
                break;
            }
        }
        if (cut == std::string_view::npos) break;
        parts.push_back({answer.substr(start, cut - start), start != 0, true});
        start = next;
    }
    parts.push_back({answer.substr(start), start != 0, false});
    return parts;
}

}  // namespace vornex
