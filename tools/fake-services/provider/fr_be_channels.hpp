#pragma once
// A live list shaped like real French and Belgian subscriptions: folders named "FR| …",
// "BELGIQUE", "BE: …", "BE| …", sports folders, and some foreign folders around them, with channel
// names in the providers' usual spellings ("FR| TF1 HD", "BE| RTL TVI", plain "La Une" in the
// Belgian folder). The same count gives the same list.

#include <cstddef>
#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

inline constexpr long long kFrenchBelgianIdBase = 150000;

struct ChannelShelf {
    json::array categories;
    std::vector<json::object> items;
};

// `count` channels that count as French or Belgian, then one foreign channel for every five.
ChannelShelf frenchBelgianChannels(std::size_t count, const std::string& base);

}  // namespace vornex::fake
