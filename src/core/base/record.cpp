/*
 * Holds the strict number decoding behind the record templates, and the error they raise when a
 * JSON type does not fit. Both decoders reject a value rather than round or clamp it, and
 * typeMismatch never returns, so the code after each check can rely on it.
 */
#include "core/base/record.hpp"

#include <cmath>
#include <cstdint>

#include "core/base/json_number.hpp"

namespace vornex::record_detail {
namespace {

// 2^63: the first double beyond the int64 range (and its negation the range's start).
constexpr double int64Bound = 9223372036854775808.0;

bool isIntegerText(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// An empty key stands for the root value: the message then starts with the expected type,
// capitalised, as in "Objet attendu.". "liste" is feminine, hence its own ending.
void typeMismatch(std::string_view key, std::string_view expected) {
    std::string what(expected);
    what += expected == "liste" ? " attendue." : " attendu.";
    if (!key.empty()) throw RecordError("Champ « " + std::string(key) + " » : " + what);
    if (what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
    throw RecordError(what);
}

std::int64_t decodeInteger(const Value& v, std::string_view key) {
    if (!v.isNumber()) typeMismatch(key, "entier");
    switch (v.numberForm()) {
        case Value::NumberForm::Integer:
            return v.integer();
        case Value::NumberForm::Literal: {
            // A literal such as 2.5 or 1e3 is not an integer; one beyond 64 bits does not fit.
            const std::string& text = v.literal();
            std::int64_t n = NumFromText(text);
            // A result at either end of the range may be genuine or clamped, so it counts only if
            // it prints back as the same text: 9223372036854775807 passes, 9223372036854775808
            // does not.
            bool saturated = n == INT64_MAX || n == INT64_MIN;
            if (!isIntegerText(text) || (saturated && text != std::to_string(n))) typeMismatch(key, "entier");
            return n;
        }
        case Value::NumberForm::Double:
            break;
    }
    double d = v.asDouble();
    // The negated range test also catches NaN, and it must come before the cast, which is
    // undefined outside the range. The upper bound is excluded because 2^63 itself does not fit.
    if (!(d >= -int64Bound && d < int64Bound) || std::trunc(d) != d) typeMismatch(key, "entier");
    return static_cast<std::int64_t>(d);
}

double decodeDouble(const Value& v, std::string_view key) {
    if (!v.isNumber()) typeMismatch(key, "nombre");
    double d = v.asDouble();
    if (!std::isfinite(d)) typeMismatch(key, "nombre");
    return d;
}

}  // namespace vornex::record_detail
