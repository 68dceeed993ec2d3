/*
 * Trims, recases, measures, cuts and decodes text byte by byte, with no locale and no shared
 * state. Case changes touch ASCII letters alone, so the bytes of multi-byte UTF-8 characters pass
 * through them unaltered. TrimSpaces and CutUTF8 return views into the caller's text, which must
 * outlive them, while the functions returning std::string make a copy.
 */
#include "core/base/text.hpp"

#include <algorithm>
#include <array>

namespace vornex {
namespace {

// White space as users paste it: ASCII, next line, no-break and the typographic spaces.
constexpr std::array<std::string_view, 25> kSpaces{
    " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

std::size_t leadingSpace(std::string_view text) {
    for (std::string_view space : kSpaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    for (std::string_view space : kSpaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string TrimSpace(std::string_view text) {
    while (std::size_t size = leadingSpace(text)) text.remove_prefix(size);
    while (std::size_t size = trailingSpace(text)) text.remove_suffix(size);
    return std::string(text);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string LowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

std::string UpperASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

std::string_view TrimSpaces(std::string_view text, std::string_view spaces) {
    const auto first = text.find_first_not_of(spaces);
    // Text made only of `spaces` ends here, which keeps npos out of the arithmetic below. For "
    // ab " the kept length is 3 - 2 + 1 = 2.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

std::size_t CodePoints(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes look like 10xxxxxx and add nothing, so "é" (C3 A9) counts once.
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

std::string_view CutUTF8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[limit] exists because the text is longer. For "aé" (61 C3 A9) and limit 2, text[2] is a
    // continuation byte, so end steps back to 1 and "a" remains.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            out.push_back(plusIsSpace && c == '+' ? ' ' : c);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails, "%41" gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // The loop's own step passes the third byte, so a decoded '%' is not read as a new escape.
        i += 2;
    }
    return out;
}

}  // namespace vornex
