#pragma once
// Number texts shared by the parser, the encoder and the lenient readers.

#include <string>
#include <string_view>

namespace vornex {

// Whether `text` is exactly one JSON number (-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?).
bool IsJSONNumber(std::string_view text);
// A raw number token as simdjson gives it, without the white space that may follow it.
std::string_view TrimNumberToken(std::string_view raw);

namespace json_number {

// The double nearest to a valid JSON number text; `overflow` is set (and ±infinity returned)
// when the magnitude is beyond the largest double. Underflow gives ±0.
double toDouble(std::string_view text, bool& overflow);
// Appends a double as the encoder writes it: shortest round-trip digits, fixed notation unless
// the magnitude is below 1e-6 or from 1e21, then an exponent without padding zeros ("1e-7",
// "1e+21"). Not-a-number and infinities are written as null, since JSON cannot carry them.
void appendEncoded(std::string& out, double number);

}  // namespace json_number
}  // namespace vornex
