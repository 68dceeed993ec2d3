#pragma once
// A list's entries as the panel corrected their year and cast, for one page request: the corrected
// copies, made on first sight, with the keys those two fields feed.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/json.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/catalog/list_orders.hpp"

namespace vornex {

inline constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// An entry a page keeps.
struct Kept {
    std::uint32_t index;       // in the source list
    std::uint32_t correction;  // in the corrected copies, or kNoIndex
};

// A correction's text for `key`, or the entry's own when the panel gives none.
std::string CorrectedText(const Value& correction, std::string_view key, std::string_view own);

class CorrectedEntries {
public:
    CorrectedEntries(const CatalogList& source, const TextMap<Value>& corrections);

    // The entry at `index` with its corrected copy, made now; kNoIndex as the copy when the panel
    // corrects nothing of it.
    Kept consider(std::uint32_t index);

    // The list's groups and those only corrected keys make.
    std::size_t groupCount() const { return source_.groupCount() + extraKeys_.size(); }
    const std::string& groupKey(std::uint32_t group) const {
        return group < source_.groupCount() ? source_.groupKey(group)
                                            : extraKeys_[group - source_.groupCount()];
    }

    // Defined here: sorting and grouping call them once per comparison or entry.
    std::uint32_t group(const Kept& kept) const {
        return kept.correction == kNoIndex ? source_.entry(kept.index).group
                                           : corrected_[kept.correction].group;
    }
    std::uint16_t titleYear(const Kept& kept) const {
        return kept.correction == kNoIndex ? source_.entry(kept.index).titleYear
                                           : corrected_[kept.correction].titleYear;
    }
    std::uint16_t sortYear(const Kept& kept) const {
        return kept.correction == kNoIndex ? source_.entry(kept.index).sortYear
                                           : corrected_[kept.correction].sortYear;
    }
    std::string_view cast(const Kept& kept) const {
        return kept.correction == kNoIndex ? source_.text(source_.entry(kept.index).cast)
                                           : std::string_view(corrected_[kept.correction].cast);
    }

private:
    // An entry whose year or cast the panel corrected, with the keys those feed.
    struct Corrected {
        std::string year;
        std::string cast;
        std::uint16_t titleYear = 0;
        std::uint16_t sortYear = 0;
        std::uint32_t group = 0;
    };

    std::uint32_t correct(const CatalogEntry& entry, const Value& correction);

    const CatalogList& source_;
    const TextMap<Value>& corrections_;
    std::vector<Corrected> corrected_;
    std::unordered_map<std::string, std::uint32_t> extraGroups_;
    std::vector<std::string> extraKeys_;
};

}  // namespace vornex
