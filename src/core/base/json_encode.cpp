#include <array>
#include <charconv>
#include <cstring>

#include "core/base/json.hpp"
#include "core/base/json_number.hpp"
#include "core/base/json_utf8.hpp"

namespace vornex {
namespace {

// What each byte asks of the writer: 0 nothing, it is written as it is; 1 an escape (< > & are
// escaped so that the text can sit inside HTML); 2 a look at the UTF-8 sequence it starts.
constexpr std::array<unsigned char, 256> byteNeeds = [] {
    std::array<unsigned char, 256> needs{};
    for (int c = 0; c < 0x20; ++c) needs[c] = 1;
    for (int c = 0x80; c < 0x100; ++c) needs[c] = 2;
    needs['"'] = needs['\\'] = needs['<'] = needs['>'] = needs['&'] = 1;
    return needs;
}();

// The second character of the two-character escapes; 0 for the bytes written as \u00XX.
constexpr std::array<char, 128> shortEscape = [] {
    std::array<char, 128> escape{};
    escape['"'] = '"';
    escape['\\'] = '\\';
    escape['\n'] = 'n';
    escape['\r'] = 'r';
    escape['\t'] = 't';
    escape['\b'] = 'b';
    escape['\f'] = 'f';
    return escape;
}();

char* writeUnicodeEscape(char* p, unsigned code) {
    static constexpr char hex[] = "0123456789abcdef";
    p[0] = '\\';
    p[1] = 'u';
    p[2] = hex[(code >> 12) & 15];
    p[3] = hex[(code >> 8) & 15];
    p[4] = hex[(code >> 4) & 15];
    p[5] = hex[code & 15];
    return p + 6;
}

// Byte by byte into a buffer of its own, handed to `out` when nearly full: the texts are mostly
// short runs between escapes, where one append per run and per escape costs more than the copy.
// False when some bytes were not UTF-8.
bool appendString(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char buffer[1024];
    char* const full = buffer + sizeof buffer - 6;  // room for the longest escape
    char* p = buffer;
    *p++ = '"';
    bool wellFormed = true;
    std::size_t i = 0;
    while (i < n) {
        if (p >= full) {
            out.append(buffer, p);
            p = buffer;
        }
        const unsigned char c = bytes[i];
        const unsigned char need = byteNeeds[c];
        if (need == 0) {
            *p++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (need == 1) {
            if (shortEscape[c]) {
                p[0] = '\\';
                p[1] = shortEscape[c];
                p += 2;
            } else {
                p = writeUnicodeEscape(p, c);
            }
            ++i;
            continue;
        }
        const std::size_t length = json_utf8::sequenceLength(bytes + i, n - i);
        const bool separator =
            length == 3 && c == 0xE2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8;
        if (separator) {
            p = writeUnicodeEscape(p, bytes[i + 2] == 0xA8 ? 0x2028 : 0x2029);
        } else if (length == 0) {
            p = writeUnicodeEscape(p, 0xFFFD);
            wellFormed = false;
        } else {
            std::memcpy(p, bytes + i, length);
            p += length;
        }
        i += length == 0 ? 1 : length;
    }
    *p++ = '"';
    out.append(buffer, p);
    return wellFormed;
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

void AppendJSON(std::string& out, const Value& value) {
    appendValue(out, value);
}

bool AppendJSONString(std::string& out, std::string_view text) {
    return appendString(out, text);
}

}  // namespace vornex
