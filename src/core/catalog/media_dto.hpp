#pragma once
// The item object the page receives for every catalogue entry, and the preference keys of an item.

#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// Favourites and resume points file a replay item under "live".
std::string preferenceKey(std::string_view kind, std::string_view id);

// The twelve keys of an item; `image` is the local artwork path of its cover ("" for none).
Value MediaObject(const Media& media, const Preferences& prefs, std::string image);

}  // namespace vornex
