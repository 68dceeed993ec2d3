#pragma once
// The parental PIN: its salted, iterated hash and the sections it can protect. The guard and the
// three remote methods are operations of App (parental.cpp), since the unlock state lives there.

#include <string>
#include <string_view>

namespace vornex {

inline constexpr std::string_view kPinRequired = "PIN_REQUIRED";

// The salt text's bytes, then 150,000 rounds of HMAC-SHA-256 keyed with the PIN, as Base64.
std::string pinHash(std::string_view pin, std::string_view salt);

}  // namespace vornex
