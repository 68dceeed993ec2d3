#pragma once
// The provider actions behind the catalogue cache of a session (Folders, Catalog, Find, Metadata
// are operations of Session, defined in catalog_cache.cpp).

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/base/large_buffer.hpp"

namespace vornex {

class CatalogList;

// Details of this many titles are kept; the earliest stored goes first.
inline constexpr std::size_t kMetadataLimit = 160;
// One title's details never come near this; a larger answer is refused before it is parsed.
inline constexpr std::size_t kMaxDetailsBytes = 8 * 1024 * 1024;
inline constexpr std::string_view kDetailsTooLarge =
    "Fiche du titre trop volumineuse : le serveur a envoyé une réponse invalide.";

std::string_view categoriesAction(std::string_view kind);
std::string_view itemsAction(std::string_view kind);
std::string_view detailsAction(std::string_view kind);
// The query parameter naming the title in the details action.
std::string_view detailsParameter(std::string_view kind);

// A list answer's text as the cache keeps it: read straight into Media, with its listing keys.
std::shared_ptr<const CatalogList> ReadCatalogAnswer(std::string_view kind, std::string_view folder,
                                                     std::string_view text);
std::shared_ptr<const CatalogList> ReadCatalogAnswer(std::string_view kind, std::string_view folder,
                                                     const LargeText& text);

}  // namespace vornex
