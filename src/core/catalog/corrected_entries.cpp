/*
 * Overlays corrections on a read-only list for a page request. consider looks an entry up by its
 * id and, on a match, stores a copy with recomputed years and group; the accessors then choose
 * between copy and original through the returned Kept. Source and corrections are held by
 * reference and must outlive this object.
 */
#include "core/catalog/corrected_entries.hpp"

#include "core/catalog/variants.hpp"

namespace vornex {

std::string CorrectedText(const Value& correction, std::string_view key, std::string_view own) {
    std::string text = Text(correction[key]);
    return text.empty() ? std::string(own) : text;
}

CorrectedEntries::CorrectedEntries(const CatalogList& source, const TextMap<Value>& corrections)
    : source_(source), corrections_(corrections) {}

Kept CorrectedEntries::consider(std::uint32_t index) {
    Kept kept{index, kNoIndex};
    if (corrections_.empty()) return kept;
    const CatalogEntry& entry = source_.entry(index);
    auto correction = corrections_.find(source_.text(entry.id));
    // Each call appends a new copy, so an index should be considered once.
    if (correction != corrections_.end()) kept.correction = correct(entry, correction->second);
    return kept;
}

std::uint32_t CorrectedEntries::correct(const CatalogEntry& entry, const Value& correction) {
    Corrected item;
    item.year = CorrectedText(correction, "year", source_.text(entry.year));
    item.cast = CorrectedText(correction, "cast", source_.text(entry.cast));
    const std::string_view name = source_.text(entry.name);
    item.titleYear = titleYearOf(item.year, name);
    item.sortYear = sortYearOf(item.year, name);
    std::string key = canonicalKey(source_.kind(), name, item.year);
    // Reusing the list's own group keeps a corrected entry together with uncorrected ones of the
    // same key.
    if (auto group = source_.groupOf(key)) {
        item.group = *group;
    } else {
        // New groups are numbered after the list's: with 100 there and 2 extra, the next is 102,
        // which groupKey finds at extraKeys_[2].
        auto [position, added] = extraGroups_.try_emplace(key, static_cast<std::uint32_t>(groupCount()));
        if (added) extraKeys_.push_back(key);
        item.group = position->second;
    }
    corrected_.push_back(std::move(item));
    return static_cast<std::uint32_t>(corrected_.size() - 1);
}

}  // namespace vornex
