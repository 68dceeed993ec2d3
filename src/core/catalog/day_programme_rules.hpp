#pragma once
// The rules of the day's programmes that need no network: a channel's country from a name, and
// whether a programme is about sport.

#include <string>
#include <string_view>

namespace vornex {

// "BE" or "FR" by what the upper-cased name contains or begins with; "" for neither.
std::string country(std::string_view name);

// Whether norm(text) contains one of the sport words.
bool isSport(std::string_view text);

}  // namespace vornex
