/*
 * Parses and builds the plain HTTP values that routes work with, without touching a socket. Paths
 * and queries are split on their raw text first and decoded piece by piece afterwards, so an
 * escaped separator stays part of its value. Parsing is lenient: malformed escapes and missing
 * values are kept rather than reported.
 */
#include "server/http_types.hpp"

#include <cctype>

namespace vornex::fake {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values, which a plain char above 127 can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Needs both digits inside the text. "%41" becomes 4 * 16 + 1 = 65, "A"; "%zz" or a final
        // "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

Query parseQuery(std::string_view rawQuery) {
    Query query;
    while (!rawQuery.empty()) {
        auto amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        rawQuery = amp == std::string_view::npos ? std::string_view{} : rawQuery.substr(amp + 1);
        // Empty pairs are dropped but a name without "=" is kept: "a=1&&b" gives ("a", "1") and
        // ("b", "").
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        query.emplace_back(percentDecode(name, true), percentDecode(value, true));
    }
    return query;
}

std::vector<std::string> pathSegments(std::string_view rawPath) {
    std::vector<std::string> segments;
    std::size_t start = rawPath.starts_with('/') ? 1 : 0;
    // The "<=" lets a trailing slash yield a last empty segment: "/a/" gives "a" and "", and "/"
    // gives a single "". The result is therefore never empty.
    while (start <= rawPath.size()) {
        auto slash = rawPath.find('/', start);
        auto end = slash == std::string_view::npos ? rawPath.size() : slash;
        segments.push_back(percentDecode(rawPath.substr(start, end - start), false));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

std::optional<std::string> Request::param(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [key, value] : query) {
        if (key == name) found = value;
    }
    return found;
}

std::string Request::paramOr(std::string_view name, std::string fallback) const {
    auto value = param(name);
    return value ? *value : std::move(fallback);
}

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

Response Response::json(int status, std::string body) {
    Response response{status, {{"Content-Type", "application/json"}}, std::move(body)};
    return response;
}

Response Response::json(int status, std::shared_ptr<const std::string> body) {
    // `body` stays empty, as bodyText() prefers the shared text; the pointer keeps that text alive
    // while the answer is sent.
    Response response{status, {{"Content-Type", "application/json"}}, {}, std::move(body)};
    return response;
}

Response Response::text(int status, std::string body, std::string contentType) {
    Response response{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
    return response;
}

Response& Response::with(std::string name, std::string value) {
    // Appends without replacing, so a name given twice is sent twice.
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

}  // namespace vornex::fake
