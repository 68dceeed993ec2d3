#pragma once
// Byte-level text helpers shared by the protocols: ASCII case, spaces, hexadecimal digits and
// percent-escapes. User-visible text has its own Unicode rules in catalog/.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// ASCII letters compared without case, as header names and schemes are.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// `text` with its ASCII letters in lower case.
std::string LowerASCII(std::string_view text);
// `text` with its ASCII letters in upper case.
std::string UpperASCII(std::string_view text);
// `text` without the leading and trailing characters found in `spaces`.
std::string_view TrimSpaces(std::string_view text, std::string_view spaces = " \t");
// The text without the white space around it (ASCII and the Unicode spaces), as users paste it.
std::string TrimSpace(std::string_view text);
// Characters of UTF-8 text, each multi-byte sequence counting once.
std::size_t CodePoints(std::string_view text);
// At most `limit` bytes of UTF-8 text, cut before a character that would straddle the limit.
std::string_view CutUTF8(std::string_view text, std::size_t limit);
// The value of one hexadecimal digit, or -1.
int HexDigit(char c);
// Undoes %XX escapes, and turns '+' into a space when `plusIsSpace` (query strings); nullopt when an
// escape is cut short or not hexadecimal.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace vornex
