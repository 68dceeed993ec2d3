#pragma once
// One provider catalogue: categories and items of the three kinds, written in the scenario or
// generated (N per kind, the same on every run), with the details and episode lists the player API
// answers. Immutable once built, so connections read it without locks.

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

enum class Kind { Live = 0, Movie = 1, Series = 2 };

struct CatalogItem {
    std::string id;
    std::vector<std::string> categories;
    std::string listJson;              // the entry as list actions send it
    std::optional<json::object> spec;  // the scenario's object; empty for generated items
    std::size_t generatedIndex = 0;
    std::chrono::milliseconds detailsLatency{0};  // "_details_latency_ms": details answer this late
};

struct Episode {
    std::string seriesId;
    std::string extension;
};

class Catalog {
public:
    // `spec`: {"live"|"movie"|"series": {"categories": [...], "items": [...]}, "generate": {...}}.
    // `base` replaces "{base}" in the addresses of generated items.
    Catalog(const json::object& spec, std::string base);

    std::string categoriesJson(Kind kind) const;
    // The list answer for every item, or for those filed under `categoryId`.
    std::string itemsJson(Kind kind, const std::string& categoryId) const;
    // The list answer for every item, kept whole: lists run to tens of megabytes.
    std::shared_ptr<const std::string> allItemsJson(Kind kind) const;
    const CatalogItem* find(Kind kind, std::string_view id) const;
    // The item's full object, fake-only keys (starting with "_") included.
    json::object object(Kind kind, const CatalogItem& item) const;
    json::object vodInfo(const CatalogItem& item) const;
    json::object seriesInfo(const CatalogItem& item) const;
    std::optional<Episode> findEpisode(std::string_view id) const;

private:
    struct Shelf {
        json::array categories;
        std::vector<CatalogItem> items;
        std::map<std::string, std::size_t, std::less<>> byId;
        std::shared_ptr<const std::string> allJson;
    };

    void addExplicit(Kind kind, const json::object& spec);
    void addGenerated(Kind kind, const json::object& generate);
    // "fr_be_live": N channels of a French and Belgian subscription, with foreign ones among them.
    void addFrenchBelgian(const json::object& generate);
    // "slow_movies": a folder whose details answer late.
    void addSlowMovies(const json::object& generate);
    void addItem(Kind kind, json::object object, std::optional<json::object> spec,
                 std::size_t generatedIndex);
    json::object generatedObject(Kind kind, std::size_t index) const;
    json::object episodesOf(const CatalogItem& item, json::object& seasonsOut) const;

    std::array<Shelf, 3> shelves_;
    std::map<std::string, Episode, std::less<>> explicitEpisodes_;
    std::string base_;
    std::uint64_t seed_ = 1;
    std::size_t generatedCategories_ = 0;
};

// Strips keys that only the fake reads ("_guide", "_info", …).
json::object publicKeys(const json::object& object);

}  // namespace vornex::fake
