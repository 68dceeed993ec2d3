#include "core/net/local_http.hpp"

#include <algorithm>
#include <cctype>

namespace vornex {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Calls `visit(piece)` for each piece of `text` between separators.
template <class Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
    while (true) {
        std::size_t end = text.find(separator);
        visit(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int high = hexDigit(text[i + 1]);
            int low = hexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(plusIsSpace && c == '+' ? ' ' : c);
        }
    }
    return out;
}

std::string LocalRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return {};
}

bool LocalRequest::hasHeader(std::string_view name) const {
    return std::ranges::any_of(headers, [&](const auto& entry) { return sameName(entry.first, name); });
}

std::optional<std::string> LocalRequest::queryValue(std::string_view name) const {
    std::optional<std::string> found;
    forEachPiece(rawQuery, '&', [&](std::string_view pair) {
        if (found || pair.empty() || pair.find(';') != std::string_view::npos) return;
        std::size_t equals = pair.find('=');
        auto key = PercentDecode(pair.substr(0, equals), true);
        if (!key || *key != name) return;
        auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                      : PercentDecode(pair.substr(equals + 1), true);
        if (value) found = std::move(value);
    });
    return found;
}

std::optional<std::string> LocalRequest::cookie(std::string_view name) const {
    for (const auto& [key, header] : headers) {
        if (!sameName(key, "Cookie")) continue;
        std::optional<std::string> found;
        forEachPiece(header, ';', [&](std::string_view part) {
            part = trimSpaces(part);
            std::size_t equals = part.find('=');
            if (found || equals == std::string_view::npos || part.substr(0, equals) != name) return;
            std::string_view value = part.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            found = std::string(value);
        });
        if (found) return found;
    }
    return std::nullopt;
}

void PlainError(ResponseWriter& response, int status, std::string_view text) {
    response.removeHeader("Content-Length");
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.writeHeader(status);
    std::string body(text);
    body.push_back('\n');
    response.write(body);
}

}  // namespace vornex
