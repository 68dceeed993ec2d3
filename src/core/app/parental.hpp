#pragma once
// The parental PIN: its form and its salted, iterated hash. The guard and the methods are in
// parental_methods.cpp, the unlock state and the failure count in the account scope's ParentalGuard.

#include <chrono>
#include <string>
#include <string_view>

namespace vornex {

inline constexpr std::string_view kPinRequired = "PIN_REQUIRED";

// Wrong PINs, parental or of a family profile, share one count: this many block every PIN entry
// for the duration.
inline constexpr int kPinFailuresBeforeBlock = 5;
inline constexpr auto kPinBlockDuration = std::chrono::seconds(60);

// A PIN as the user may choose it: 4 to 8 digits.
bool IsPinForm(std::string_view pin);

// The salt text's bytes, then 150,000 rounds of HMAC-SHA-256 keyed with the PIN, as Base64.
std::string pinHash(std::string_view pin, std::string_view salt);

}  // namespace vornex
