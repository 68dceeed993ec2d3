#pragma once
// The account summary shown everywhere in the page: saved accounts, the open one, its family name.

#include <string>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// The user's label, else the range name, " · " and the user name.
std::string Name(const Profile& profile);
// The account's entry in the summary; `active` marks the open account.
Value Summary(const Profile& profile, bool active);
// Name of the active family profile; an account without family state has only "Principal".
std::string ActiveFamilyName(const Preferences& prefs);

}  // namespace vornex
