#include "core/base/json_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/base/json.hpp"

namespace vornex {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Shortest round-trip digits of a finite double and the power of ten of its first digit.
struct ShortestDigits {
    bool negative = false;
    // Not null-terminated, so `count` gives the length; the shortest form of a double has at most
    // 17 digits.
    char digits[24];
    int count = 0;
    int exponent = 0;
};

// `number` must be finite, because the loop below stops at the 'e', which the texts of infinity
// and NaN lack. 1234.5 is written as 1.2345e+03 and gives the digits 12345, count 5 and exponent
// 3.
ShortestDigits shortestDigits(double number) {
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, number, std::chars_format::scientific).ptr;
    ShortestDigits result;
    const char* p = text;
    if (*p == '-') {
        result.negative = true;
        ++p;
    }
    for (; *p != 'e'; ++p) {
        if (*p != '.') result.digits[result.count++] = *p;
    }
    // std::from_chars accepts a minus sign but not a plus, so a plus is skipped together with the
    // 'e'.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, result.exponent);
    return result;
}

// Plain decimal notation with the shortest round-trip digits: zeros pad out to the decimal point,
// never the exact binary expansion.
void appendFixed(std::string& out, const ShortestDigits& d) {
    if (d.negative) out += '-';
    if (d.exponent < 0) {
        out += "0.";
        // For 0.00123 the exponent is -3, so two zeros stand between the point and the digits 123.
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out.append(d.digits, d.count);
        return;
    }
    int integerDigits = d.exponent + 1;
    if (d.count <= integerDigits) {
        out.append(d.digits, d.count);
        // 1200 has the digits 12 and exponent 3: four integer digits are due, so two zeros follow.
        out.append(static_cast<std::size_t>(integerDigits - d.count), '0');
        return;
    }
    out.append(d.digits, integerDigits);
    out += '.';
    out.append(d.digits + integerDigits, d.count - integerDigits);
}

// Power of ten of the first significant digit of a valid number text, saturated far outside
// the double range; used only to tell overflow from underflow.
long long decimalMagnitude(std::string_view text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    long long magnitude = 0;
    bool seenSignificant = false;
    bool afterPoint = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
        } else if (!seenSignificant && text[i] == '0') {
            // Zeros after the point push the first significant digit down: "0.0012" counts two
            // here and one more at the 1, giving -3. For "1234" the three digits after the 1 give
            // 3.
            if (afterPoint) --magnitude;
        } else if (!seenSignificant) {
            seenSignificant = true;
            if (afterPoint)
                --magnitude;
            else
                magnitude = 0;
        } else if (!afterPoint) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    if (i < text.size()) {
        std::string_view digits = text.substr(i + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        // The cap is applied at each digit, so an exponent of any length cannot overflow the sum.
        for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1000000LL);
        if (negative) exponent = -exponent;
    }
    return magnitude + exponent;
}

}  // namespace

bool IsJSONNumber(std::string_view text) {
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i >= n || !isDigit(text[i])) return false;
    // A leading zero must stand alone: for "01" the scan stops after the 0 and the final length
    // test refuses the text.
    if (text[i++] != '0') {
        while (i < n && isDigit(text[i])) ++i;
    }
    if (i < n && text[i] == '.') {
        if (++i >= n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= n || !isDigit(text[i])) return false;
        while (i < n && isDigit(text[i])) ++i;
    }
    return i == n;
}

std::string_view TrimNumberToken(std::string_view raw) {
    while (!raw.empty() &&
           (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
        raw.remove_suffix(1);
    return raw;
}

std::int64_t NumFromText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    // The magnitude of the minimum is one more than the maximum.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        // A single other character makes the whole result 0, as in "12a" or "3.5". The loop
        // therefore goes on after an overflow, to check the remaining characters.
        if (!isDigit(c)) return 0;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the magnitude never passes the limit. With the positive
        // limit 9223372036854775807 and 922337203685477580 read so far, a 7 still fits and an 8
        // overflows.
        if (magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (overflow) magnitude = limit;
    // Negating while unsigned lets a magnitude of 2^63 become the smallest integer without signed
    // overflow.
    return negative ? static_cast<std::int64_t>(-magnitude) : static_cast<std::int64_t>(magnitude);
}

std::string DecimalText(double number) {
    // NaN and infinities must be answered before shortestDigits, which handles finite numbers
    // only.
    if (std::isnan(number)) return "NaN";
    if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
    std::string out;
    appendFixed(out, shortestDigits(number));
    return out;
}

namespace json_number {

double toDouble(std::string_view text, bool& overflow) {
    overflow = false;
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    (void)end;
    // An out-of-range result leaves `number` unset and does not say which end was passed, so the
    // magnitude of the text decides: "1e400" gives 400 and overflows, "1e-400" gives -400 and
    // becomes zero.
    if (error != std::errc::result_out_of_range) return number;
    bool negative = text[0] == '-';
    if (decimalMagnitude(text) > 0) {
        overflow = true;
        number = std::numeric_limits<double>::infinity();
    } else {
        number = 0.0;
    }
    // The sign also survives underflow: "-1e-400" gives -0.0.
    return negative ? -number : number;
}

void appendEncoded(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    double magnitude = std::fabs(number);
    // Zero is named separately because it lies below 1e-6 yet must be written in fixed notation.
    if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
        appendFixed(out, shortestDigits(number));
        return;
    }
    char text[64];
    char* end = std::to_chars(text, text + sizeof text, number, std::chars_format::scientific).ptr;
    // "1e-07" → "1e-7": the exponent has no leading zero; a positive one keeps its sign.
    if (end - text >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
        // The last digit moves over the padding zero. Only negative exponents can have one here,
        // since positive ones start at 21.
        end[-2] = end[-1];
        --end;
    }
    out.append(text, end);
}

}  // namespace json_number
}  // namespace vornex
