#pragma once
// A provider list as the session caches it: the items with the keys every listing needs,
// computed once when the list is stored, so that a page request filters, sorts and groups without
// running the text rules over the whole list again. Never modified once built; shared read-only.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/store/records.hpp"

namespace vornex {

struct CatalogEntry {
    Media media;
    std::string normName;         // norm(Name)
    double rating = 0;            // Rating as a decimal number; 0 when unreadable
    std::uint32_t group = 0;      // its canonical key, as an index into the list's keys
    std::uint16_t titleYear = 0;  // year of Year + " " + Name; 0 when none
    std::uint16_t sortYear = 0;   // year of Year immediately followed by Name
    std::int8_t quality = 0;
};

// The derived keys of one item, its group left for the list to assign.
CatalogEntry DeriveEntry(Media media);
// The canonical key of an entry's current Name, Kind and Year.
std::string entryKey(const CatalogEntry& entry);
// Rating text read as a decimal number; unreadable text gives 0.
double ratingNumber(std::string_view text);

class CatalogList {
public:
    explicit CatalogList(std::vector<Media> items);

    const std::vector<CatalogEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    std::size_t groupCount() const { return keys_.size(); }
    const std::string& groupKey(std::uint32_t group) const { return *keys_[group]; }
    // The group of a canonical key when some entry of the list has it.
    std::optional<std::uint32_t> groupOf(std::string_view key) const;
    // Entry indexes ordered by normalised name, ties in list order; built on first use.
    const std::vector<std::uint32_t>& nameOrder() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<CatalogEntry> entries_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> groups_;
    std::vector<const std::string*> keys_;  // into groups_, whose nodes never move
    mutable std::once_flag nameOrderBuilt_;
    mutable std::vector<std::uint32_t> nameOrder_;
};

}  // namespace vornex
