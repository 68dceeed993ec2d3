#include "core/store/vault_text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/base/json_number.hpp"
#include "core/base/record.hpp"

namespace vornex {
namespace {

// ---- Writing: the same text as the encoder gives for ToValue, keys in byte order ----

template <class R>
constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::list)>>;

// The record's fields in the byte order of their keys, as a map of values would hold them.
template <class R>
consteval std::array<std::size_t, fieldCount<R>> keyOrder() {
    const auto keys = std::apply(
        [](const auto&... field) { return std::array<std::string_view, fieldCount<R>>{field.key...}; },
        Fields<R>::list);
    std::array<std::size_t, fieldCount<R>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

template <class T>
void write(std::string& out, const T& value);

inline void writeOne(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void writeOne(std::string& out, const std::string& value) {
    AppendJSONString(out, value);
}
inline void writeOne(std::string& out, const Value& value) {
    AppendJSON(out, value);
}
inline void writeOne(std::string& out, double value) {
    json_number::appendEncoded(out, value);
}
template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)void writeOne(std::string& out, T value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value)).ptr);
}
template <class T>
void writeOne(std::string& out, const std::vector<T>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        write(out, list[i]);
    }
    out += ']';
}
template <class T, class Less>
void writeOne(std::string& out, const std::map<std::string, T, Less>& map) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : map) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, key);
        out += ':';
        write(out, member);
    }
    out += '}';
}
template <class T>
void writeOne(std::string& out, const std::optional<T>& value) {
    if (value)
        write(out, *value);
    else
        out += "null";
}
template <HasFields R>
void writeOne(std::string& out, const R& record) {
    static constexpr auto order = keyOrder<R>();
    out += '{';
    bool first = true;
    auto member = [&](const auto& field) {
        const auto& value = record.*(field.member);
        if (field.omit == Omit::WhenEmpty && record_detail::isEmpty(value)) return;
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, field.key);
        out += ':';
        write(out, value);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (member(std::get<order[I]>(Fields<R>::list)), ...);
    }
    (std::make_index_sequence<order.size()>{});
    out += '}';
}

template <class T>
void write(std::string& out, const T& value) {
    writeOne(out, value);
}

// ---- Reading back: what the parser and FromValue would make of that text ----

// Far below the reader's own limit, whatever the value's place in the document.
constexpr int kDeepestValue = 64;
// 2^63: the first double beyond the 64-bit integers.
constexpr double kIntegerBound = 9223372036854775808.0;

bool isUTF8(const std::string& text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

// Whether the reader would give this value back as it is: doubles only, finite, UTF-8 texts.
bool readsBackAsItIs(const Value& value, int depth) {
    if (depth > kDeepestValue) return false;
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Bool:
            return true;
        case Value::Type::Number:
            return value.numberForm() == Value::NumberForm::Double && std::isfinite(value.asDouble());
        case Value::Type::String:
            return isUTF8(value.string());
        case Value::Type::List:
            return std::ranges::all_of(
                value.list(), [&](const Value& element) { return readsBackAsItIs(element, depth + 1); });
        case Value::Type::Map:
            return std::ranges::all_of(value.map(), [&](const auto& member) {
                return isUTF8(member.first) && readsBackAsItIs(member.second, depth + 1);
            });
    }
    return false;
}

template <class T>
bool bring(T& value);

inline bool bringOne(bool&) {
    return true;
}
inline bool bringOne(std::string& text) {
    return isUTF8(text);
}
inline bool bringOne(double& number) {
    return std::isfinite(number);
}
inline bool bringOne(Value& value) {
    if (value.isNull() || readsBackAsItIs(value, 1)) return true;
    Value read = clone(value);
    if (!readsBackAsItIs(read, 1)) return false;
    value = std::move(read);
    return true;
}
template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)bool bringOne(T& number) {
    // Written as a 64-bit integer, read as a double, taken back as an integer of its type.
    const long long written = static_cast<long long>(number);
    const double read = static_cast<double>(written);
    if (!(read >= -kIntegerBound && read < kIntegerBound)) return false;
    const long long back = static_cast<long long>(read);
    return back == written && std::in_range<T>(back) && static_cast<T>(back) == number;
}
template <class T>
bool bringOne(std::vector<T>& list) {
    return std::ranges::all_of(list, [](T& element) { return bring(element); });
}
template <class T, class Less>
bool bringOne(std::map<std::string, T, Less>& map) {
    return std::ranges::all_of(map,
                               [](auto& member) { return isUTF8(member.first) && bring(member.second); });
}
template <class T>
bool bringOne(std::optional<T>& value) {
    return !value || bring(*value);
}
template <HasFields R>
bool bringOne(R& record) {
    return std::apply([&](const auto&... field) { return (bring(record.*(field.member)) && ...); },
                      Fields<R>::list);
}

template <class T>
bool bring(T& value) {
    return bringOne(value);
}

}  // namespace

std::string VaultText(const Vault& vault, std::size_t expectedSize) {
    std::string out;
    out.reserve(expectedSize);
    write(out, vault);
    return out;
}

bool BringToReadBackForm(Vault& vault) {
    return bring(vault);
}

}  // namespace vornex
