#pragma once
// Typed records to and from JSON values through one explicit field list per record.
//
//   struct Config { std::string serverID; std::vector<std::string> fallbackURLs; bool maintenance = false; };
//   template <> struct Fields<Config> {
//       static constexpr auto list = std::tuple{
//           Field{"server_id", &Config::serverID},
//           Field{"fallback_urls", &Config::fallbackURLs, Omit::WhenEmpty},
//           Field{"maintenance", &Config::maintenance, Omit::WhenEmpty},
//       };
//   };
//
// Member types: bool, integers, double, std::string, Value, std::vector<T>, std::map<std::string, T>,
// std::optional<T> (null when empty, so Omit::WhenEmpty leaves it out) and other records with a
// Fields specialisation. Decoding is strict: a key whose JSON type does not
// fit its member (a number for a text, 2.5 for an integer, …) throws RecordError naming the key.
// Null and absent keys leave the member as it is; unknown keys are ignored.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/json.hpp"

namespace vornex {

template <class Record>
struct Fields;  // specialise with `static constexpr auto list = std::tuple{Field{...}, ...};`

enum class Omit { Never, WhenEmpty };

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    Omit omit = Omit::Never;
};

class RecordError : public Error {
public:
    using Error::Error;
};

template <class T>
concept HasFields = requires { Fields<T>::list; };

namespace record_detail {

// ---- encoding ----
template <class T> Value encode(const T& v);

inline Value encodeOne(bool v) { return Value(v); }
inline Value encodeOne(const std::string& v) { return Value(v); }
inline Value encodeOne(double v) { return Value(v); }
inline Value encodeOne(const Value& v) { return v; }
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
Value encodeOne(T v) { return Value(static_cast<long long>(v)); }
template <class T> Value encodeOne(const std::vector<T>& v) {
    ValueList out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(encode(e));
    return Value(std::move(out));
}
template <class T> Value encodeOne(const std::map<std::string, T, std::less<>>& v) {
    ValueMap out;
    for (const auto& [k, e] : v) out.emplace(k, encode(e));
    return Value(std::move(out));
}
template <class T> Value encodeOne(const std::map<std::string, T>& v) {
    ValueMap out;
    for (const auto& [k, e] : v) out.emplace(k, encode(e));
    return Value(std::move(out));
}
template <HasFields R> Value encodeOne(const R& record);
template <class T> Value encodeOne(const std::optional<T>& v) { return v ? encode(*v) : Value(); }

template <class T> Value encode(const T& v) { return encodeOne(v); }

template <class T> bool isEmpty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return !v;
    else if constexpr (std::is_arithmetic_v<T>) return v == T{};
    else if constexpr (std::is_same_v<T, Value>) return v.isNull();
    else if constexpr (HasFields<T>) return false;  // like a struct under omitempty: never empty
    else if constexpr (requires { v.has_value(); }) return !v.has_value();
    else return v.empty();
}

template <HasFields R> Value encodeOne(const R& record) {
    ValueMap out;
    std::apply([&](const auto&... field) {
        ((field.omit == Omit::WhenEmpty && isEmpty(record.*(field.member))
              ? void()
              : void(out.insert_or_assign(std::string(field.key), encode(record.*(field.member))))),
         ...);
    }, Fields<R>::list);
    return Value(std::move(out));
}

// ---- decoding ----
[[noreturn]] void typeMismatch(std::string_view key, std::string_view expected);
std::int64_t decodeInteger(const Value& v, std::string_view key);
double decodeDouble(const Value& v, std::string_view key);

template <class T> void decode(const Value& v, T& out, std::string_view key);

inline void decodeOne(const Value& v, bool& out, std::string_view key) {
    if (!v.isBool()) typeMismatch(key, "booléen");
    out = v.boolean();
}
inline void decodeOne(const Value& v, std::string& out, std::string_view key) {
    if (!v.isString()) typeMismatch(key, "texte");
    out = v.string();
}
inline void decodeOne(const Value& v, double& out, std::string_view key) { out = decodeDouble(v, key); }
inline void decodeOne(const Value& v, Value& out, std::string_view) { out = v; }
template <class T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void decodeOne(const Value& v, T& out, std::string_view key) {
    std::int64_t n = decodeInteger(v, key);
    if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) typeMismatch(key, "entier positif");
        if (static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) typeMismatch(key, "entier");
    } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) typeMismatch(key, "entier");
    }
    out = static_cast<T>(n);
}
template <class T> void decodeOne(const Value& v, std::vector<T>& out, std::string_view key) {
    if (!v.isList()) typeMismatch(key, "liste");
    std::vector<T> result(v.list().size());
    for (std::size_t i = 0; i < result.size(); ++i) decode(v.list()[i], result[i], key);
    out = std::move(result);
}
template <class Map> void decodeMap(const Value& v, Map& out, std::string_view key) {
    if (!v.isMap()) typeMismatch(key, "objet");
    Map result;
    for (const auto& [k, e] : v.map()) decode(e, result[k], key);
    out = std::move(result);
}
template <class T> void decodeOne(const Value& v, std::map<std::string, T, std::less<>>& out, std::string_view key) {
    decodeMap(v, out, key);
}
template <class T> void decodeOne(const Value& v, std::map<std::string, T>& out, std::string_view key) {
    decodeMap(v, out, key);
}
template <HasFields R> void decodeOne(const Value& v, R& record, std::string_view key);
template <class T> void decodeOne(const Value& v, std::optional<T>& out, std::string_view key) {
    T inner{};
    decode(v, inner, key);
    out = std::move(inner);
}

template <class T> void decode(const Value& v, T& out, std::string_view key) {
    if constexpr (std::is_same_v<T, Value>) {
        out = v;
    } else {
        if (v.isNull()) return;
        decodeOne(v, out, key);
    }
}

template <HasFields R> void decodeOne(const Value& v, R& record, std::string_view key) {
    if (!v.isMap()) typeMismatch(key, "objet");
    std::apply([&](const auto&... field) {
        (decode(v[field.key], record.*(field.member), field.key), ...);
    }, Fields<R>::list);
}

}  // namespace record_detail

template <HasFields R> Value ToValue(const R& record) { return record_detail::encodeOne(record); }

// Fills a record from a map value; throws RecordError when a key has the wrong type or the value
// is not a map.
template <HasFields R> R FromValue(const Value& value) {
    R record{};
    record_detail::decodeOne(value, record, "");
    return record;
}

}  // namespace vornex
