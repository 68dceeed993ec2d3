#include "core/catalog/entry_filter.hpp"

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The filter as the only text `year` could give: a year of four digits, else none at all.
int wantedYear(const std::string& filter) {
    if (filter.empty()) return 0;
    int value = yearNumber(filter);
    return filter.size() == 4 && value ? value : -1;
}

std::unordered_set<std::string> discoverKeys(const OrderInputs& request) {
    std::unordered_set<std::string> keys;
    if (request.actor.empty()) return keys;
    for (const Value& match : request.discoverMatches) {
        const std::string matchYear = Text(match["year"]);
        for (const char* title : {"title", "original_title"})
            keys.insert(canonicalKey(request.kind, Text(match[title]), matchYear));
    }
    return keys;
}

}  // namespace

EntryFilter::EntryFilter(const CatalogList& source, const OrderInputs& request,
                         const CorrectedEntries& corrected)
    : source_(source),
      request_(request),
      corrected_(corrected),
      wantedYear_(wantedYear(request.year)),
      discoverKeys_(discoverKeys(request)) {}

bool EntryFilter::keeps(const Kept& kept) const {
    const CatalogEntry& entry = source_.entry(kept.index);
    return !isHidden(entry) && matchesQuery(entry) && matchesYear(kept) && matchesActor(kept);
}

bool EntryFilter::isHidden(const CatalogEntry& entry) const {
    if (request_.hiddenCategories.empty()) return false;
    for (std::uint32_t n = 0; n < entry.categoryCount; ++n)
        if (request_.hiddenCategories.contains(source_.category(entry, n))) return true;
    return false;
}

bool EntryFilter::matchesQuery(const CatalogEntry& entry) const {
    return request_.query.empty() || source_.normName(entry).find(request_.query) != std::string::npos;
}

bool EntryFilter::matchesYear(const Kept& kept) const {
    if (wantedYear_ == 0) return true;
    int found = corrected_.titleYear(kept);
    // year(details year + " " + Year + " " + Name): the details come first when they hold one.
    auto details = request_.detailsYears.find(source_.text(source_.entry(kept.index).id));
    if (details != request_.detailsYears.end()) {
        if (int detailsYear = yearNumber(details->second)) found = detailsYear;
    }
    return found == wantedYear_;
}

bool EntryFilter::castNamesActor(std::string_view cast) const {
    normalCast_.clear();
    appendNorm(normalCast_, cast);
    return normalCast_.find(request_.actor) != std::string::npos;
}

bool EntryFilter::matchesActor(const Kept& kept) const {
    if (request_.actor.empty()) return true;
    if (castNamesActor(corrected_.cast(kept))) return true;
    const CatalogEntry& entry = source_.entry(kept.index);
    if (auto line = request_.castLines.find(source_.text(entry.id)); line != request_.castLines.end()) {
        if (castNamesActor(line->second)) return true;
    }
    return discoverKeys_.contains(corrected_.groupKey(corrected_.group(kept)));
}

}  // namespace vornex
