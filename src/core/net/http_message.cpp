#include "core/net/http_message.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vornex {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isTokenChar(char c) {
    // The cast matters: isalnum is undefined for negative values, which bytes from 0x80 up become
    // where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool IsHttpToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool IsHeaderValue(std::string_view text) {
    // The explicit length 3 keeps the NUL in the searched set; without it the view would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool SameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

void HttpHeaders::Add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::Set(std::string name, std::string value) {
    // Removal must precede the move of name. The new field goes to the end, not to the old one's
    // place.
    Remove(name);
    Add(std::move(name), std::move(value));
}

void HttpHeaders::Remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& field) { return SameHeaderName(field.first, name); });
}

bool HttpHeaders::Has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const Field& field) { return SameHeaderName(field.first, name); });
}

std::optional<std::string> HttpHeaders::Get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (SameHeaderName(fieldName, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::size_t> HttpHeaders::ContentLength() const {
    const auto length = Get("Content-Length");
    if (!length) return std::nullopt;
    std::size_t count = 0;
    auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), count);
    if (error != std::errc() || end != length->data() + length->size()) return std::nullopt;
    return count;
}

std::vector<std::string> HttpHeaders::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [fieldName, value] : fields_) {
        if (SameHeaderName(fieldName, name)) values.push_back(value);
    }
    return values;
}

}  // namespace vornex
