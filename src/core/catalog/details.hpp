#pragma once
// The details of one movie or series as the page shows them: the provider's `info` completed by the
// panel's title data, the details sheet built from it, and a series' episodes in order.

#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace vornex {

// Merges the panel's title data into `info`: a non-empty panel value replaces the provider's;
// `title` stands for `name`, `trailer` for `youtube_trailer`, `year` also sets `release_date`, and
// `unavailable` is not title data.
void MergePanelTitle(Value& info, const Value& panel);

// Turns an outside image address into the local address serving it ("" when it cannot be served).
using ArtworkAddress = std::function<std::string(std::string_view address)>;

// Sets the details members of `sheet`, the page's object of the catalogue item, from the merged
// `info`; the item's own name, image, year and rating stay where `info` has none.
void FillDetailsSheet(Value& sheet, const Value& info, bool hasTrailer, const ArtworkAddress& artwork);

// The episode objects of a series' details: seasons by number, episodes by number, only those with
// an all-digit id, `index` counting across the whole list.
ValueList EpisodeList(const Value& details);

}  // namespace vornex
