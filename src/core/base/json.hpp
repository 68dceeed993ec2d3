#pragma once
// The free-form JSON value that arguments, panel answers and provider answers are read through.
// Objects keep their keys in byte order (as the encoder writes them). A number remembers how it
// was made: literal text from an answer parsed with number preservation, a double, or an integer
// made by the core; Text() gives each its own form.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vornex {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value, std::less<>>;

class Value {
public:
    enum class Type { Null, Bool, Number, String, List, Map };
    enum class NumberForm { Literal, Double, Integer };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : Value(static_cast<long long>(i)) {}
    Value(long i) : Value(static_cast<long long>(i)) {}
    Value(long long i) : data_(Number{NumberForm::Integer, std::bit_cast<std::uint64_t>(static_cast<std::int64_t>(i)), {}}) {}
    Value(unsigned i) : Value(static_cast<long long>(i)) {}
    Value(double d) : data_(Number{NumberForm::Double, std::bit_cast<std::uint64_t>(d), {}}) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(ValueList list) : data_(std::move(list)) {}
    Value(ValueMap map) : data_(std::move(map)) {}
    // Object literal: Value{{"ok", true}, {"count", 3}}.
    Value(std::initializer_list<std::pair<const std::string, Value>> members) : data_(ValueMap(members)) {}
    // A number kept as its literal text; `text` must be a valid JSON number.
    static Value Literal(std::string text) { return Value(Number{NumberForm::Literal, 0, std::move(text)}); }
    static Value EmptyMap() { return Value(ValueMap{}); }
    static Value EmptyList() { return Value(ValueList{}); }

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Typed access; each requires the matching type (checked, throws std::bad_variant_access).
    bool boolean() const { return std::get<bool>(data_); }
    const std::string& string() const { return std::get<std::string>(data_); }
    const ValueList& list() const { return std::get<ValueList>(data_); }
    ValueList& list() { return std::get<ValueList>(data_); }
    const ValueMap& map() const { return std::get<ValueMap>(data_); }
    ValueMap& map() { return std::get<ValueMap>(data_); }
    NumberForm numberForm() const { return std::get<Number>(data_).form; }
    // The number as a double (literal text parsed, integers converted).
    double asDouble() const;
    // The literal text of a preserved number; empty for other numbers.
    const std::string& literal() const { return std::get<Number>(data_).text; }
    // The integer made by the core; 0 for other numbers.
    std::int64_t integer() const {
        const Number& n = std::get<Number>(data_);
        return n.form == NumberForm::Integer ? std::bit_cast<std::int64_t>(n.bits) : 0;
    }

    // Member of a map, or a null value when this is not a map or the key is absent.
    const Value& operator[](std::string_view key) const;
    // Element of a list, or a null value when this is not a list or the index is out of range.
    const Value& operator[](std::size_t index) const;
    bool contains(std::string_view key) const;
    // Sets a member; a null value becomes an empty map first. Returns *this for chaining.
    Value& set(std::string key, Value value);
    // Appends to a list; a null value becomes an empty list first.
    Value& push(Value value);
    // Number of members or elements; 0 for scalars.
    std::size_t size() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    // One word holds the integer or the double's bits: map nodes of large answers stay small.
    struct Number {
        NumberForm form;
        std::uint64_t bits;
        std::string text;
        friend bool operator==(const Number& a, const Number& b) {
            if (a.form != b.form) return false;
            if (a.form == NumberForm::Double) return std::bit_cast<double>(a.bits) == std::bit_cast<double>(b.bits);
            return a.bits == b.bits && a.text == b.text;
        }
    };
    explicit Value(Number n) : data_(std::move(n)) {}
    // Index order matches Type.
    std::variant<std::monostate, bool, Number, std::string, ValueList, ValueMap> data_;
};

// ---- Reading free-form values leniently ----

// Absent/null → ""; the text "null" → ""; doubles in shortest exact decimal form without
// exponent; preserved numbers as their literal text; booleans "true"/"false"; integers made by
// the core as digits; lists and maps as compact JSON (no caller interprets it).
std::string Text(const Value& value);
// Text parsed as a base-10 integer with an optional sign; anything else 0; out of range → nearest limit.
std::int64_t Num(const Value& value);
// Text, lower-cased, is "true" or "1".
bool Flag(const Value& value);
// The value itself when it is a map, otherwise an empty map (copy it to change it).
const Value& Object(const Value& value);
// Text of the first key whose text is neither "" nor "0"; "" when none.
std::string first(const Value& object, std::initializer_list<std::string_view> keys);

// Num and Flag on plain text, for callers that already hold the text (simdjson elements, records).
std::int64_t NumFromText(std::string_view text);
bool FlagFromText(std::string_view text);
// The shortest exact decimal form of a double, never with an exponent.
std::string DecimalText(double number);

// ---- Parsing and encoding ----

enum class Numbers { AsDouble, KeepLiteral };

// Parses one JSON document; trailing content other than white space is an error.
// Throws Error("JSON invalide.") on malformed input. Invalid UTF-8 inside strings is replaced
// by U+FFFD rather than refused, as lenient peers send it.
Value ParseJSON(std::string_view text, Numbers numbers = Numbers::AsDouble);
// Parses the first JSON value of `text` and ignores whatever follows it.
Value ParseFirstJSON(std::string_view text, Numbers numbers = Numbers::AsDouble);

// Compact JSON: keys in byte order, preserved numbers as their literal text, doubles in shortest
// round-trip form (exponent only below 1e-6 or from 1e21), < > & U+2028 U+2029 escaped.
std::string EncodeJSON(const Value& value);
// EncodeJSON's text appended to `out`, and one string as EncodeJSON writes it (quoted, escaped),
// for writers that produce the same text straight from their own records. AppendJSONString
// answers false when `text` is not UTF-8 (the bytes that are not were written as U+FFFD).
void AppendJSON(std::string& out, const Value& value);
bool AppendJSONString(std::string& out, std::string_view text);
// Canonical text used in comparisons: like EncodeJSON after clone (every number a double).
std::string jsonText(const Value& value);
// Deep copy through JSON text; numbers come back as doubles.
Value clone(const Value& value);

}  // namespace vornex
