/*
 * Reads JSON leniently, writes it compactly, and edits or copies trees. The accessors give an
 * empty or fallback result for a missing key or a wrong kind instead of throwing, so lookups can
 * be nested without checks in between. Parsing is the strict part: parseJson and readJsonFile
 * throw on bad input. toJson walks the tree recursively through append, and textOf borrows it for
 * doubles so that both write them alike.
 */
#include "json_util.hpp"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornex::fake {

std::string textOf(const json::value& value) {
    switch (value.kind()) {
        case json::kind::string:
            return std::string(value.get_string());
        case json::kind::int64:
            return std::to_string(value.get_int64());
        case json::kind::uint64:
            return std::to_string(value.get_uint64());
        case json::kind::double_:
            return toJson(value);
        case json::kind::bool_:
            return value.get_bool() ? "true" : "false";
        // Null, objects and arrays have no scalar text and all give an empty string.
        default:
            return "";
    }
}

// Doubles lose their fraction towards zero: 2.9 gives 2 and -2.9 gives -2. Booleans, null, arrays
// and objects give the fallback.
long long numberOf(const json::value& value, long long fallback) {
    if (value.is_int64()) return value.get_int64();
    if (value.is_uint64()) return static_cast<long long>(value.get_uint64());
    if (value.is_double()) return static_cast<long long>(value.get_double());
    if (value.is_string()) {
        std::string_view text = value.get_string();
        long long number = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // Comparing end with the end of the text refuses trailing characters, so "42" is read but
        // "42px" is not. A number too large for long long sets error and also gives the fallback.
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
    }
    return fallback;
}

// Besides a boolean true, only the number 1 and the exact texts "1" and "true" count; 2 and "TRUE"
// do not.
bool truthy(const json::value& value) {
    if (value.is_bool()) return value.get_bool();
    std::string text = textOf(value);
    return text == "1" || text == "true";
}

// The result refers into value, or to one shared empty object, so value must outlive it.
const json::object& objectOf(const json::value& value) {
    static const json::object empty;
    return value.is_object() ? value.get_object() : empty;
}

const json::array& arrayOf(const json::value& value) {
    static const json::array empty;
    return value.is_array() ? value.get_array() : empty;
}

// A missing key and an explicit null look the same to the caller. The reference stays valid only
// while object lives unchanged.
const json::value& member(const json::object& object, std::string_view key) {
    static const json::value null;
    auto found = object.find(key);
    return found == object.end() ? null : found->value();
}

// The whole text must be a single JSON document; empty text is an error too.
json::value parseJson(std::string_view text) {
    boost::system::error_code error;
    json::value value = json::parse(text, error);
    if (error) throw std::runtime_error("JSON invalide : " + error.message());
    return value;
}

json::value readJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Fichier introuvable : " + path.string());
    std::stringstream content;
    content << in.rdbuf();
    // Caught and thrown again with the path in front, so that the message tells which file is
    // malformed.
    try {
        return parseJson(content.str());
    } catch (const std::exception& error) {
        throw std::runtime_error(path.string() + " : " + error.what());
    }
}

namespace {

void appendString(std::string& out, std::string_view text) {
    static const char* kHex = "0123456789abcdef";
    out += '"';
    for (char c : text) {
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
            default:
                // Without the cast, UTF-8 bytes would be negative where char is signed and be
                // taken for control characters. They pass through unchanged instead.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

template <typename Number>
void appendNumber(std::string& out, Number number) {
    // Room enough for any 64-bit integer, at most 20 characters, and for the shortest form of any
    // double, at most 24.
    char text[32];
    // With no format given, to_chars writes the shortest text that reads back as the same double.
    auto [end, error] = std::to_chars(text, text + sizeof text, number);
    out.append(text, error == std::errc() ? end : text);
}

// Doubles in their shortest decimal form ("2.7", not "2.7E0"), as providers write them.
void append(std::string& out, const json::value& value) {
    switch (value.kind()) {
        case json::kind::object: {
            out += '{';
            bool first = true;
            for (const auto& entry : value.get_object()) {
                if (!first) out += ',';
                first = false;
                appendString(out, entry.key());
                out += ':';
                append(out, entry.value());
            }
            out += '}';
            return;
        }
        case json::kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value.get_array()) {
                if (!first) out += ',';
                first = false;
                append(out, element);
            }
            out += ']';
            return;
        }
        case json::kind::string:
            return appendString(out, value.get_string());
        case json::kind::int64:
            return appendNumber(out, value.get_int64());
        case json::kind::uint64:
            return appendNumber(out, value.get_uint64());
        case json::kind::double_:
            return appendNumber(out, value.get_double());
        case json::kind::bool_:
            out += value.get_bool() ? "true" : "false";
            return;
        case json::kind::null:
            out += "null";
            return;
    }
}

}  // namespace

std::string toJson(const json::value& value) {
    std::string out;
    append(out, value);
    return out;
}

json::object without(const json::object& object, std::initializer_list<std::string_view> keys) {
    json::object out;
    // Keys that the object does not have are simply ignored. Only the top level is filtered.
    for (const auto& entry : object) {
        if (std::find(keys.begin(), keys.end(), entry.key()) == keys.end()) out[entry.key()] = entry.value();
    }
    return out;
}

// Changes the tree in place and leaves object keys alone. `from` must not be empty, since an empty
// text is found at every position.
void substituteStrings(json::value& value, std::string_view from, std::string_view to) {
    if (value.is_string()) {
        std::string text(value.get_string());
        bool changed = false;
        // The search resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again: turning "a" into "aa" ends after one pass.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
            changed = true;
        }
        if (changed) value = text;
    } else if (value.is_array()) {
        for (auto& element : value.get_array()) substituteStrings(element, from, to);
    } else if (value.is_object()) {
        for (auto& entry : value.get_object()) substituteStrings(entry.value(), from, to);
    }
}

// A key already in base keeps its position and a new one goes to the end. Nested objects are
// replaced whole, not merged.
json::object merged(json::object base, const json::object& overrides) {
    for (const auto& entry : overrides) base[entry.key()] = entry.value();
    return base;
}

}  // namespace vornex::fake
