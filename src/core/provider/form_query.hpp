#pragma once
// Query strings in the standard form encoding: names sorted by byte order, each name's values in
// the order given, spaces as "+", everything but letters, digits and "-_.~" percent-encoded.
// Panels and provider servers compare and log queries in exactly this form.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

using QueryValues = std::map<std::string, std::vector<std::string>>;

// Adds the pairs of `query` to `values`, after values already there. Answers false when a pair
// could not be read (a bad escape or a ";"); the readable pairs are added all the same.
bool ParseQuery(std::string_view query, QueryValues& values);

std::string EncodeQuery(const QueryValues& values);

std::string QueryEscape(std::string_view text);

}  // namespace vornex
