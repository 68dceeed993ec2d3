/*
 * Converts between query strings and a sorted map of names to value lists. ParseQuery adds to the
 * map it is given, and EncodeQuery writes a map out through QueryEscape, so merged queries come
 * out in one fixed order.
 */
#include "core/provider/form_query.hpp"

#include <optional>

#include "core/base/text.hpp"

namespace vornex {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

}  // namespace

bool ParseQuery(std::string_view query, QueryValues& values) {
    bool complete = true;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.find(';') != std::string_view::npos) {
            complete = false;
            continue;
        }
        // Empty pairs, as in "a=1&&b=2", are skipped without making the result false.
        if (pair.empty()) continue;
        // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c". Without one,
        // the value is empty.
        const std::size_t equals = pair.find('=');
        const auto name = PercentDecode(pair.substr(0, equals), true);
        const auto value = PercentDecode(
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!name || !value) {
            complete = false;
            continue;
        }
        values[*name].push_back(*value);
    }
    return complete;
}

std::string QueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned bytes keep both hex indexes within 0 to 15; "é" in UTF-8 becomes "%C3%A9".
    for (const unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

std::string EncodeQuery(const QueryValues& values) {
    std::string out;
    for (const auto& [name, list] : values) {
        const std::string escapedName = QueryEscape(name);
        for (const auto& value : list) {
            // Each pair writes at least "=", so an empty output means no pair has come yet. A name
            // with no values writes nothing.
            if (!out.empty()) out.push_back('&');
            out.append(escapedName).append("=").append(QueryEscape(value));
        }
    }
    return out;
}

}  // namespace vornex
