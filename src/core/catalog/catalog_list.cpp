#include "core/catalog/catalog_list.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core/catalog/variants.hpp"

namespace vornex {

double ratingNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || std::isnan(number)) return 0;
    return number;
}

CatalogEntry DeriveEntry(Media media) {
    CatalogEntry entry;
    entry.normName = norm(media.name);
    entry.rating = ratingNumber(media.rating);
    entry.titleYear = static_cast<std::uint16_t>(yearNumber(media.year));
    if (!entry.titleYear) entry.titleYear = static_cast<std::uint16_t>(yearNumber(media.name));
    entry.sortYear = static_cast<std::uint16_t>(yearNumber(media.year + media.name));
    entry.quality = static_cast<std::int8_t>(qualityRankOfName(media.name));
    entry.media = std::move(media);
    return entry;
}

std::string entryKey(const CatalogEntry& entry) {
    return canonicalKey(entry.media.kind, entry.media.name, entry.media.year);
}

CatalogList::CatalogList(std::vector<Media> items) {
    entries_.reserve(items.size());
    for (Media& media : items) {
        CatalogEntry entry = DeriveEntry(std::move(media));
        auto [position, added] =
            groups_.try_emplace(entryKey(entry), static_cast<std::uint32_t>(keys_.size()));
        if (added) keys_.push_back(&position->first);
        entry.group = position->second;
        entries_.push_back(std::move(entry));
    }
}

std::optional<std::uint32_t> CatalogList::groupOf(std::string_view key) const {
    auto found = groups_.find(key);
    if (found == groups_.end()) return std::nullopt;
    return found->second;
}

const std::vector<std::uint32_t>& CatalogList::nameOrder() const {
    std::call_once(nameOrderBuilt_, [this] {
        nameOrder_.resize(entries_.size());
        std::iota(nameOrder_.begin(), nameOrder_.end(), 0u);
        std::stable_sort(nameOrder_.begin(), nameOrder_.end(), [this](std::uint32_t a, std::uint32_t b) {
            return entries_[a].normName < entries_[b].normName;
        });
    });
    return nameOrder_;
}

}  // namespace vornex
