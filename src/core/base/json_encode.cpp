/*
 * Writes a Value tree as compact JSON by appending to one string that is passed down the
 * recursion. appendValue chooses by type and calls itself for the contents of lists and maps; map
 * keys and string values share appendString, so both are escaped alike. Malformed UTF-8 does not
 * make encoding fail: it is written as an escaped replacement character.
 */
#include <array>
#include <charconv>

#include "core/base/json.hpp"
#include "core/base/json_number.hpp"
#include "core/base/json_utf8.hpp"

namespace vornex {
namespace {

// ASCII bytes written as they are; the others need an escape. < > & are escaped so that the
// text can sit inside HTML.
constexpr std::array<bool, 128> plainASCII = [] {
    std::array<bool, 128> plain{};
    // Control bytes below 0x20 stay false and so get an escape; 0x7F counts as plain.
    for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
    plain['"'] = plain['\\'] = plain['<'] = plain['>'] = plain['&'] = false;
    return plain;
}();

// Writes exactly four hex digits, enough because callers pass ASCII codes, 0x2028, 0x2029 or
// 0xFFFD and never need a surrogate pair.
void appendUnicodeEscape(std::string& out, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
    char text[6] = {'\\',          'u', hex[(code >> 12) & 15], hex[(code >> 8) & 15], hex[(code >> 4) & 15],
                    hex[code & 15]};
    out.append(text, 6);
}

void appendASCIIEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            appendUnicodeEscape(out, c);
    }
}

// Bytes that need no escape are gathered into runs and copied with one append; runStart marks the
// first byte not yet written. For a<b, the '<' flushes "a" and adds its escape, and the append
// after the loop writes "b".
void appendString(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), runStart = 0, i = 0;
    out += '"';
    while (i < n) {
        unsigned char c = bytes[i];
        if (c < 0x80 && plainASCII[c]) {
            ++i;
            continue;
        }
        std::size_t length = c < 0x80 ? 1 : json_utf8::sequenceLength(bytes + i, n - i);
        // U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so masking the lowest bit matches both. The
        // length test comes first because it guarantees that the two following bytes exist.
        bool separator = length == 3 && c == 0xE2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8;
        if (length > 1 && !separator) {
            i += length;
            continue;
        }
        out.append(text.data() + runStart, i - runStart);
        if (c < 0x80)
            appendASCIIEscape(out, c);
        else if (separator)
            appendUnicodeEscape(out, bytes[i + 2] == 0xA8 ? 0x2028 : 0x2029);
        else
            appendUnicodeEscape(out, 0xFFFD);
        // A length of 0 marks a malformed byte; stepping over just that one lets the next byte be
        // tried afresh, so two bad bytes give two escapes.
        i += length == 0 ? 1 : length;
        runStart = i;
    }
    out.append(text.data() + runStart, n - runStart);
    out += '"';
}

void appendNumber(std::string& out, const Value& value) {
    switch (value.numberForm()) {
        case Value::NumberForm::Literal:
            // Copied unchecked, which is why Value::Literal requires a valid JSON number.
            out += value.literal();
            break;
        case Value::NumberForm::Integer: {
            // The longest 64-bit integer takes 20 characters with its sign, so to_chars cannot run
            // out of room.
            char digits[24];
            out.append(digits, std::to_chars(digits, digits + sizeof digits, value.integer()).ptr);
            break;
        }
        case Value::NumberForm::Double:
            json_number::appendEncoded(out, value.asDouble());
            break;
    }
}

void appendValue(std::string& out, const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            out += "null";
            break;
        case Value::Type::Bool:
            out += value.boolean() ? "true" : "false";
            break;
        case Value::Type::Number:
            appendNumber(out, value);
            break;
        case Value::Type::String:
            appendString(out, value.string());
            break;
        case Value::Type::List: {
            out += '[';
            bool firstElement = true;
            for (const Value& element : value.list()) {
                // The comma goes before each element but the first, so an empty list gives [].
                if (!firstElement) out += ',';
                firstElement = false;
                appendValue(out, element);
            }
            out += ']';
            break;
        }
        case Value::Type::Map: {
            out += '{';
            bool firstMember = true;
            for (const auto& [key, member] : value.map()) {
                if (!firstMember) out += ',';
                firstMember = false;
                appendString(out, key);
                out += ':';
                appendValue(out, member);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string EncodeJSON(const Value& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

}  // namespace vornex
