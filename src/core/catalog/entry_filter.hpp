#pragma once
// The filters of one page request on a list's entries: hidden folders, the search, the year and
// the actor, each seen through the panel's corrections.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/catalog/catalog_list.hpp"
#include "core/catalog/corrected_entries.hpp"
#include "core/catalog/list_orders.hpp"

namespace vornex {

class EntryFilter {
public:
    EntryFilter(const CatalogList& source, const OrderInputs& request, const CorrectedEntries& corrected);

    bool keeps(const Kept& kept) const;

private:
    bool isHidden(const CatalogEntry& entry) const;
    bool matchesQuery(const CatalogEntry& entry) const;
    bool matchesYear(const Kept& kept) const;
    bool matchesActor(const Kept& kept) const;
    bool castNamesActor(std::string_view cast) const;

    const CatalogList& source_;
    const OrderInputs& request_;
    const CorrectedEntries& corrected_;
    const int wantedYear_;                                // 0: no filter; -1: a filter no entry can meet
    const std::unordered_set<std::string> discoverKeys_;  // group keys of the panel's filmography
    mutable std::string normalCast_;                      // reused from entry to entry
};

// Whether the request filters anything out at all.
bool FiltersEntries(const OrderInputs& request);

// Whether the request keeps each entry of the list, one flag per entry. A large list is filtered on
// a few threads at once: an actor's search normalises every cast line.
std::vector<std::uint8_t> KeptFlags(const CatalogList& source, const OrderInputs& request);

}  // namespace vornex
