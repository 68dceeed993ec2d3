/*
 * Turns an item's name, year and rating texts into the keys that lists are filtered, sorted and
 * grouped by. Normalised names go end to end into one buffer and canonical keys into a numbered
 * set, so an item's keys hold just a place in each and have meaning only with the buffer and
 * groups of the same maker.
 */
#include "core/catalog/list_keys.hpp"

#include <limits>
#include <stdexcept>

#include "core/catalog/variants.hpp"

namespace vornex {

void assignKeys(CatalogEntry& entry, const ItemKeys& keys) {
    entry.normName = keys.normName;
    entry.ratingValue = keys.ratingValue;
    entry.group = keys.group;
    entry.titleYear = keys.titleYear;
    entry.sortYear = keys.sortYear;
    entry.quality = keys.quality;
}

TextRef appendText(LargeText& buffer, std::string_view text) {
    // Checked before appending, so that both casts fit: with 10 characters in the buffer, "abc"
    // gets offset 10 and size 3.
    if (buffer.size() + text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("catalogue list too large");
    TextRef ref{static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(text.size())};
    buffer.append(text);
    return ref;
}

ListKeyMaker::ListKeyMaker(std::string_view kind, std::size_t items) : kind_(kind) {
    names_.reserve(items * 32);
    groups_.reserve(items / 2);
}

ItemKeys ListKeyMaker::make(std::string_view name, std::string_view releaseYear, std::string_view rating) {
    ItemKeys keys;
    key_.clear();
    appendCanonicalKey(key_, kind_, name, releaseYear);
    const std::uint32_t hash = GroupKeys::hashOf(key_);
    // The slot can load while the name is normalised and the years are worked out; key_ must stay
    // unchanged until intern reads it at the end.
    groups_.prefetch(hash);
    normName_.clear();
    appendNorm(normName_, name);
    keys.normName = appendText(names_, normName_);
    keys.ratingValue = ratingNumber(rating);
    keys.titleYear = titleYearOf(releaseYear, name);
    keys.sortYear = sortYearOf(releaseYear, name);
    keys.quality = static_cast<std::int8_t>(qualityRankOfName(name));
    keys.group = groups_.intern(key_, hash);
    return keys;
}

}  // namespace vornex
