#pragma once
// The filters of one page request on a list's entries: hidden folders, the search, the year and
// the actor, each seen through the panel's corrections.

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

}  // namespace vornex
