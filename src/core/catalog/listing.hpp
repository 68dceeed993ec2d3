#pragma once
// One page of a catalogue list: filtered, sorted, grouped into versions of a title and cut. Works
// on the keys each cached list computed once, and never changes the list.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/catalog/list_orders.hpp"
#include "core/store/records.hpp"

namespace vornex {

inline constexpr std::int64_t kDefaultPageSize = 80;
inline constexpr std::int64_t kMaxPageSize = 160;

// What the request, the account and the session bring to one page.
struct ListingRequest : OrderInputs {
    std::int64_t offset = 0;
    std::int64_t limit = 0;
};

struct ListingGroup {
    Media representative;         // the group's first entry in list order
    std::vector<Media> versions;  // every entry of the group, best quality first
};

struct ListingPage {
    std::int64_t count = 0;   // groups in the whole filtered list
    std::int64_t offset = 0;  // the offset actually used
    std::vector<ListingGroup> groups;
};

// The page, cut from the order the list keeps for these inputs, made and kept when missing.
ListingPage ListPage(const CatalogList& source, const ListingRequest& request);
// The same page, its order made afresh.
ListingPage ListPageUncached(const CatalogList& source, const ListingRequest& request);

// The favourites of `kind` (live ones for replay, those with an archive only) as copies of that
// kind, by normalised name then identifier.
std::vector<Media> favoritesOf(const Preferences& prefs, std::string_view kind);
// The recently played items of exactly `kind`, in stored order.
std::vector<Media> historyOf(const Preferences& prefs, std::string_view kind);

}  // namespace vornex
