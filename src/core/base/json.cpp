/*
 * Reads and edits JSON values so that callers need not check types first. A lookup that misses
 * gives a shared null, and the lenient readers build on Text: Num, Flag and first fall back on the
 * text form when no direct reading applies. set and push are stricter, since only a null turns
 * into the container they need. clone and jsonText go through EncodeJSON and ParseJSON, so their
 * results carry the rounding of doubles.
 */
#include "core/base/json.hpp"

#include <cmath>

#include "core/base/json_number.hpp"

namespace vornex {
namespace {

// The static null lets a lookup return a reference even on a miss, and chained lookups such as
// v["a"]["b"] pass from null to null.
const Value& nullValue() {
    static const Value null;
    return null;
}

// Only `text` is folded, so `lower` must already be in lower case; bytes outside A–Z compare as
// they are.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// ---- Value ----

double Value::asDouble() const {
    const Number& n = std::get<Number>(data_);
    switch (n.form) {
        case NumberForm::Double:
            return std::bit_cast<double>(n.bits);
        case NumberForm::Integer:
            return static_cast<double>(std::bit_cast<std::int64_t>(n.bits));
        case NumberForm::Literal:
            break;
    }
    bool overflow = false;
    // The overflow flag is dropped here: the literal 1e400 simply reads as infinity.
    return json_number::toDouble(n.text, overflow);
}

const Value& Value::operator[](std::string_view key) const {
    if (!isMap()) return nullValue();
    const ValueMap& members = map();
    auto it = members.find(key);
    return it == members.end() ? nullValue() : it->second;
}

const Value& Value::operator[](std::size_t index) const {
    if (!isList() || index >= list().size()) return nullValue();
    return list()[index];
}

bool Value::contains(std::string_view key) const {
    return isMap() && map().contains(key);
}

Value& Value::set(std::string key, Value value) {
    // On any other type but a map, map() throws std::bad_variant_access and the value stays as it
    // was.
    if (isNull()) data_ = ValueMap{};
    map().insert_or_assign(std::move(key), std::move(value));
    return *this;
}

Value& Value::push(Value value) {
    if (isNull()) data_ = ValueList{};
    list().push_back(std::move(value));
    return *this;
}

std::size_t Value::size() const {
    if (isMap()) return map().size();
    if (isList()) return list().size();
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    // Numbers of different forms are unequal: the integer 1 differs from the double 1.0. Compare
    // jsonText results to ignore the form.
    return a.data_ == b.data_;
}

// ---- Lenient readers ----

std::string Text(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return {};
        case Value::Type::Bool:
            return value.boolean() ? "true" : "false";
        case Value::Type::String:
            return value.string() == "null" ? std::string() : value.string();
        case Value::Type::List:
        case Value::Type::Map:
            return EncodeJSON(value);
        case Value::Type::Number:
            break;
    }
    switch (value.numberForm()) {
        case Value::NumberForm::Literal:
            return value.literal();
        case Value::NumberForm::Integer:
            return std::to_string(value.integer());
        case Value::NumberForm::Double:
            break;
    }
    return DecimalText(value.asDouble());
}

std::int64_t Num(const Value& value) {
    if (value.isString()) return NumFromText(value.string());
    if (value.isNumber() && value.numberForm() == Value::NumberForm::Integer) return value.integer();
    if (value.isNumber() && value.numberForm() == Value::NumberForm::Literal)
        return NumFromText(value.literal());
    // A double is read through its decimal text: 3.0 gives "3" and so 3, but 3.5 gives "3.5",
    // whose point makes the result 0.
    return NumFromText(Text(value));
}

bool FlagFromText(std::string_view text) {
    return text == "1" || equalsIgnoringASCIICase(text, "true");
}

bool Flag(const Value& value) {
    if (value.isBool()) return value.boolean();
    if (value.isString()) return FlagFromText(value.string());
    return FlagFromText(Text(value));
}

const Value& Object(const Value& value) {
    // The result refers to the argument or to this static map, so it must not outlive the
    // argument.
    static const Value empty = Value::EmptyMap();
    return value.isMap() ? value : empty;
}

std::string first(const Value& object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        std::string text = Text(object[key]);
        if (!text.empty() && text != "0") return text;
    }
    return {};
}

// ---- Copies ----

Value clone(const Value& value) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
    return ParseJSON(EncodeJSON(value), Numbers::AsDouble);
}

// Literally the round trip: the canonical form must equal what a reader of the encoded
// text would produce, invalid UTF-8 and number rounding included.
std::string jsonText(const Value& value) {
    // The integer 5 and the literal "5.0" both come out as 5.
    return EncodeJSON(clone(value));
}

}  // namespace vornex
