#pragma once
// Boost.JSON helpers shared by the routes. Objects keep their keys in insertion order, so answers
// come out in the order the scenario wrote them.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vornex::fake {

namespace json = boost::json;

// Text form of a scalar: strings as they are, numbers as digits, booleans "true"/"false", null "".
std::string textOf(const json::value& value);
// Integer of a number or of a decimal text; anything else gives `fallback`.
long long numberOf(const json::value& value, long long fallback = 0);
bool truthy(const json::value& value);
const json::object& objectOf(const json::value& value);
const json::array& arrayOf(const json::value& value);
const json::value& member(const json::object& object, std::string_view key);

// Throws std::runtime_error with the parser's message.
json::value parseJson(std::string_view text);
json::value readJsonFile(const std::filesystem::path& path);
std::string toJson(const json::value& value);

// Replaces `from` by `to` inside every string of the tree.
void substituteStrings(json::value& value, std::string_view from, std::string_view to);
// Copy of `object` without these keys, order kept (json::object::erase reorders).
json::object without(const json::object& object, std::initializer_list<std::string_view> keys);
// Copy of `base` with every member of `overrides` set over it.
json::object merged(json::object base, const json::object& overrides);

}  // namespace vornex::fake
