#pragma once
// Provider items to Media: one set of rules, read either from a generic value or straight from
// the bytes of a large list answer, so that a list of 100,000 items never becomes a tree of values.

#include <memory>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/large_buffer.hpp"
#include "core/store/records.hpp"

namespace vornex {

class CatalogList;

// One provider item of a list of `kind`; EPGChannel is left to the list reader.
Media cleanMedia(std::string_view kind, const Value& item);

// The items of a list answer as the catalogue keeps them: mapped, with their guide channel,
// without those lacking a numeric identifier, filed under `folder` when they name no category,
// and for `replay` only those with an archive. Anything but an array gives an empty list.
std::shared_ptr<const CatalogList> catalogItems(std::string_view kind, std::string_view folder,
                                                const Value& answer);
// The same, read from the answer's text; malformed text (or text that is not UTF-8) throws
// Error("JSON invalide.").
std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 std::string_view answer);
// The same, parsed where the answer lies rather than from a padded copy.
std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 const LargeText& answer);

}  // namespace vornex
