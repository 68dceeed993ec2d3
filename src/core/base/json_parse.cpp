#include <cstring>
#include <memory>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/base/json_number.hpp"
#include "core/base/json_text.hpp"
#include "core/base/json_utf8.hpp"
#include "core/platform/thread_object.hpp"

namespace vornex {
namespace {

namespace od = simdjson::ondemand;

// Kept below simdjson's own limit (1024), which its iterator does not enforce in release builds:
// it is one level deeper than the builder when it records a position, and must never reach it.
constexpr int maxDepth = 1000;
// Buffers grown by a large answer are released afterwards rather than kept by every thread.
constexpr std::size_t retainedCapacity = 16 << 20;

[[noreturn]] void invalid() {
    throw Error("JSON invalide.");
}

void check(simdjson::error_code error) {
    if (error) invalid();
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void appendUTF8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Four hex digits at p, or -1.
int hexQuad(const char* p) {
    int code = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return -1;
        code = code * 16 + digit;
    }
    return code;
}

// Slow path for strings simdjson refuses: a lone surrogate escape becomes U+FFFD, as browsers'
// JSON.stringify may produce one from a cut string. `p` follows the opening quote; the closing
// quote is known to exist (the input was indexed).
std::string unescapeLenient(const char* p) {
    std::string out;
    while (*p != '"') {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        char escape = p[1];
        p += 2;
        switch (escape) {
            case '"':
                out += '"';
                continue;
            case '\\':
                out += '\\';
                continue;
            case '/':
                out += '/';
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                break;
            default:
                invalid();
        }
        int code = hexQuad(p);
        if (code < 0) invalid();
        p += 4;
        if (code >= 0xD800 && code < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
            int low = hexQuad(p + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                p += 6;
            }
        }
        appendUTF8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : static_cast<unsigned>(code));
    }
    return out;
}

std::string_view rawToken(od::value& node) {
    return node.raw_json_token();
}

std::string_view rawToken(od::document& node) {
    std::string_view token;
    check(node.raw_json_token().get(token));
    return token;
}

template <class Node>
std::string readString(Node& node) {
    std::string_view raw = rawToken(node);
    std::string_view text;
    if (node.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
    return unescapeLenient(raw.data() + 1);
}

// Turns On-Demand nodes into Values. Scalars are read from their raw token where that is
// enough; unread scalars are skipped by simdjson's iterators.
class Builder {
public:
    explicit Builder(Numbers numbers) : numbers_(numbers) {}

    template <class Node>
    Value build(Node& node, int depth) {
        if (depth > maxDepth) invalid();
        od::json_type type;
        check(node.type().get(type));
        switch (type) {
            case od::json_type::object: {
                od::object object;
                check(node.get_object().get(object));
                return members(object, depth);
            }
            case od::json_type::array: {
                od::array array;
                check(node.get_array().get(array));
                return elements(array, depth);
            }
            case od::json_type::string:
                return Value(readString(node));
            case od::json_type::number:
                return number(TrimNumberToken(rawToken(node)));
            case od::json_type::boolean:
                return boolean(TrimNumberToken(rawToken(node)));
            case od::json_type::null:
                if (TrimNumberToken(rawToken(node)) != "null") invalid();
                return Value();
        }
        invalid();
    }

private:
    Value members(od::object& object, int depth) {
        ValueMap map;
        for (auto result : object) {
            od::field field;
            check(std::move(result).get(field));
            std::string key = fieldKey(field);
            Value member = build(field.value(), depth + 1);
            // Keys often arrive sorted (our own encoder, many panels): append at the end then.
            if (map.empty() || map.rbegin()->first < key) {
                map.emplace_hint(map.end(), std::move(key), std::move(member));
            } else {
                auto [position, inserted] = map.try_emplace(std::move(key), std::move(member));
                if (!inserted) position->second = std::move(member);  // the last duplicate wins
            }
        }
        return Value(std::move(map));
    }

    Value elements(od::array& array, int depth) {
        ValueList list;
        for (auto result : array) {
            od::value element;
            check(std::move(result).get(element));
            list.push_back(build(element, depth + 1));
        }
        return Value(std::move(list));
    }

    static std::string fieldKey(od::field& field) {
        const char* raw = field.key().raw();  // unescaping consumes the key
        std::string_view key;
        if (field.unescaped_key().get(key) == simdjson::SUCCESS) return std::string(key);
        return unescapeLenient(raw);
    }

    Value number(std::string_view token) const {
        if (!IsJSONNumber(token)) invalid();
        if (numbers_ == Numbers::KeepLiteral) return Value::Literal(std::string(token));
        bool overflow = false;
        double number = json_number::toDouble(token, overflow);
        if (overflow) invalid();  // no double holds it, and JSON cannot carry infinity
        return Value(number);
    }

    static Value boolean(std::string_view token) {
        if (token == "true") return Value(true);
        if (token != "false") invalid();
        return Value(false);
    }

    Numbers numbers_;
};

// Each byte that does not start a well-formed sequence becomes U+FFFD.
std::string repairUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = json_utf8::sequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
    return out;
}

// The thread's kept parser, and whether a parse on this thread is using it.
struct ThreadParser : KeptParser {
    bool busy = false;
};

// Hands `use` the document of `text` (invalid UTF-8 repaired) and the padded input. A call
// nested inside another's `use` gets a parser of its own, since the outer document lives in
// the thread's parser.
template <class Use>
void withDocument(std::string_view text, Use&& use) {
    std::string repaired;
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        repaired = repairUTF8(text);
        text = repaired;
    }
    std::unique_ptr<ThreadParser> own;
    ThreadParser& threadParser = platform::ThreadObject<ThreadParser>();
    ThreadParser& state = threadParser.busy ? *(own = std::make_unique<ThreadParser>()) : threadParser;
    struct Lease {
        ThreadParser& state;
        explicit Lease(ThreadParser& s) : state(s) { state.busy = true; }
        ~Lease() {
            state.busy = false;
            state.releaseAbove(retainedCapacity);
        }
    } lease(state);

    simdjson::padded_string_view input = state.pad(text);
    od::document document;
    check(state.parser.iterate(input).get(document));
    use(document, input);
}

enum class Trailing { Refuse, Ignore };

Value buildRoot(od::document& document, simdjson::padded_string_view input, Numbers numbers,
                Trailing trailing) {
    Builder builder(numbers);
    od::json_type type;
    check(document.type().get(type));
    if (type == od::json_type::object || type == od::json_type::array) {
        Value value = builder.build(document, 1);
        const char* rest = nullptr;
        if (trailing == Trailing::Refuse && document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS)
            invalid();
        return value;
    }
    // A scalar's token runs to the next token, so it reaches the end only when nothing follows.
    std::string_view token = rawToken(document);
    bool last = token.data() + token.size() == input.data() + input.size();
    Value value = builder.build(document, 1);
    if (trailing == Trailing::Refuse && !last) invalid();
    return value;
}

Value parse(std::string_view text, Numbers numbers, Trailing trailing) {
    Value value;
    withDocument(text, [&](od::document& document, simdjson::padded_string_view input) {
        value = buildRoot(document, input, numbers, trailing);
    });
    return value;
}

std::size_t skipString(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

std::size_t skipContainer(std::string_view text, std::size_t i) {
    int depth = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = skipString(text, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
    }
    return std::string_view::npos;
}

// End of the first value's text by its outline only; the strict parse judges the rest.
std::size_t firstValueEnd(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    if (i == text.size()) return std::string_view::npos;
    char c = text[i];
    if (c == '{' || c == '[') return skipContainer(text, i);
    if (c == '"') return skipString(text, i);
    if (c == 't' || c == 'n') return std::min(text.size(), i + 4);
    if (c == 'f') return std::min(text.size(), i + 5);
    auto numberCharacter = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    while (i < text.size() && numberCharacter(text[i])) ++i;
    return i;
}

}  // namespace

Value ParseJSON(std::string_view text, Numbers numbers) {
    return parse(text, numbers, Trailing::Refuse);
}

Value ParseFirstJSON(std::string_view text, Numbers numbers) {
    try {
        return parse(text, numbers, Trailing::Ignore);
    } catch (const Error&) {
        // Whatever follows the first value may upset the indexing of the whole text (an
        // unclosed quote, a second root): retry on the first value alone.
        std::size_t end = firstValueEnd(text);
        if (end == std::string_view::npos || TrimNumberToken(text.substr(end)).empty()) throw;
        return parse(text.substr(0, end), numbers, Trailing::Refuse);
    }
}

// ---- simdjson elements ----

void ReadJSONDocument(std::string_view text, const std::function<void(JSONDocument&)>& read) {
    withDocument(text, [&](od::document& document, simdjson::padded_string_view) { read(document); });
}

Value ElementValue(JSONElement element, Numbers numbers) {
    return Builder(numbers).build(element, 1);
}

std::string ElementText(JSONElement element) {
    od::json_type type;
    check(element.type().get(type));
    switch (type) {
        case od::json_type::string: {
            std::string text = readString(element);
            return text == "null" ? std::string() : text;
        }
        case od::json_type::number: {
            std::string_view token = TrimNumberToken(element.raw_json_token());
            if (!IsJSONNumber(token)) invalid();
            return std::string(token);
        }
        default:
            return Text(ElementValue(element));
    }
}

std::string ElementText(JSONLookup lookup) {
    JSONElement element;
    simdjson::error_code error = std::move(lookup).get(element);
    if (error == simdjson::NO_SUCH_FIELD) return {};
    check(error);
    return ElementText(element);
}

std::int64_t ElementNum(JSONLookup lookup) {
    return NumFromText(ElementText(std::move(lookup)));
}

bool ElementFlag(JSONLookup lookup) {
    return FlagFromText(ElementText(std::move(lookup)));
}

}  // namespace vornex
