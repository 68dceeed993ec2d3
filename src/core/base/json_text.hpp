#pragma once
// The lenient readers of json.hpp on simdjson On-Demand elements, for code that maps large
// provider answers straight to records without building a Value per item. The rules are the
// same as Text/Num/Flag on a Value parsed with Numbers::KeepLiteral.
//
//   ReadJSONDocument(body, [&](JSONDocument& document) {
//       for (auto item : document.get_array()) {
//           simdjson::ondemand::object object = item.get_object();
//           media.name = ElementText(object.find_field_unordered("name"));
//           media.added = ElementNum(object.find_field_unordered("added"));
//       }
//   });
//
// Malformed input throws Error("JSON invalide."), as ParseJSON does.

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/json_number.hpp"

namespace vornex {

using JSONDocument = simdjson::ondemand::document;
using JSONElement = simdjson::ondemand::value;
// A looked-up element; a missing key reads as absent (empty text), other errors throw.
using JSONLookup = simdjson::simdjson_result<simdjson::ondemand::value>;

// Parses `text` with this thread's reusable parser (padding and invalid UTF-8 handled as in
// ParseJSON) and hands its root to `read`; nothing read may be kept beyond the call.
void ReadJSONDocument(std::string_view text, const std::function<void(JSONDocument&)>& read);

// Strings as they are (the text "null" gives ""), numbers as their literal text, booleans
// "true"/"false", null "", arrays and objects as compact JSON.
std::string ElementText(JSONElement element);
std::string ElementText(JSONLookup lookup);
std::int64_t ElementNum(JSONLookup lookup);
bool ElementFlag(JSONLookup lookup);
// The element as a generic value.
Value ElementValue(JSONElement element, Numbers numbers = Numbers::KeepLiteral);

// A parser with its padded copy of the input, kept from one parse to the next: a fresh parser's
// first parse costs far more than a reused one's. Both are given back once they grow past a bound.
struct KeptParser {
    simdjson::ondemand::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;

    simdjson::padded_string_view pad(std::string_view text) {
        if (capacity < text.size() + simdjson::SIMDJSON_PADDING) {
            capacity = text.size() + simdjson::SIMDJSON_PADDING;
            buffer.reset(new char[capacity]);
        }
        std::memcpy(buffer.get(), text.data(), text.size());
        std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(buffer.get(), text.size(), capacity);
    }

    void releaseAbove(std::size_t retained) {
        if (capacity > retained) {
            buffer.reset();
            capacity = 0;
        }
        if (parser.capacity() > retained) parser = simdjson::ondemand::parser{};
    }
};

}  // namespace vornex
