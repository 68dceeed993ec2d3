#pragma once
// Saved provider accounts: their identifier and the sign-in rules. The remote methods that open,
// close, rename and remove them are operations of App (accounts.cpp, switch_to.cpp).

#include <string>
#include <string_view>

#include "core/base/text.hpp"  // TrimSpace

namespace vornex {

// Hash of the range identifier, one zero byte and the trimmed user name: the same range and user
// always give the same account, so signing in again updates it.
std::string AccountID(std::string_view serverID, std::string_view username);

}  // namespace vornex
