/*
 * Answers look-ups in a request's headers, raw query and cookies, and writes the plain-text error
 * response. Each look-up scans the stored text again and keeps no result, so a change to the
 * request's fields shows at the next call. Query and cookie look-ups share one splitter and take
 * the first usable match.
 */
#include "core/net/local_http.hpp"

#include <algorithm>
#include <cctype>

#include "core/base/text.hpp"

namespace vornex {
namespace {

// Calls `visit(piece)` for each piece of `text` between separators.
template <class Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
    // Empty pieces are visited too: "a&&b" gives "a", "" and "b", and an empty text gives one
    // empty piece.
    while (true) {
        std::size_t end = text.find(separator);
        visit(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// An absent header and an empty one look the same here; hasHeader tells them apart.
std::string LocalRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoreCase(key, name)) return value;
    return {};
}

bool LocalRequest::hasHeader(std::string_view name) const {
    return std::ranges::any_of(headers,
                               [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
}

std::optional<std::string> LocalRequest::queryValue(std::string_view name) const {
    std::optional<std::string> found;
    forEachPiece(rawQuery, '&', [&](std::string_view pair) {
        // The splitter cannot be stopped early, so later pairs are skipped once a value is found.
        // A pair containing a semicolon is ignored whole.
        if (found || pair.empty() || pair.find(';') != std::string_view::npos) return;
        std::size_t equals = pair.find('=');
        auto key = PercentDecode(pair.substr(0, equals), true);
        if (!key || *key != name) return;
        // A bare "name" counts as present with an empty value. If a value does not decode, the
        // search goes on, so a later pair of the same name can still answer.
        auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                      : PercentDecode(pair.substr(equals + 1), true);
        if (value) found = std::move(value);
    });
    return found;
}

std::optional<std::string> LocalRequest::cookie(std::string_view name) const {
    for (const auto& [key, header] : headers) {
        if (!EqualsIgnoreCase(key, "Cookie")) continue;
        std::optional<std::string> found;
        forEachPiece(header, ';', [&](std::string_view part) {
            part = TrimSpaces(part);
            std::size_t equals = part.find('=');
            if (found || equals == std::string_view::npos || part.substr(0, equals) != name) return;
            std::string_view value = part.substr(equals + 1);
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            found = std::string(value);
        });
        if (found) return found;
    }
    return std::nullopt;
}

void PlainError(ResponseWriter& response, int status, std::string_view text) {
    // A length set earlier by the handler would describe another body. Header changes have to come
    // before the header is sent, since later ones are ignored.
    response.removeHeader("Content-Length");
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.writeHeader(status);
    std::string body(text);
    body.push_back('\n');
    response.write(body);
}

}  // namespace vornex
