/*
 * Prepares a title's details for the page. MergePanelTitle writes panel values into the provider's
 * info under the names that FillDetailsSheet reads, so it has to run first for them to show.
 * FillDetailsSheet then copies the chosen fields to the sheet, passing image addresses through the
 * caller's artwork function. EpisodeList works separately, flattening the seasons of a series into
 * one ordered list.
 */
#include "core/catalog/details.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/patterns.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The backdrop keys in the order they are tried; a key may hold one address or a list of them.
constexpr std::array<std::string_view, 3> kBackdropKeys{"backdrop_path", "backdrop", "background"};

std::string backdropAddress(const Value& info) {
    for (std::string_view key : kBackdropKeys) {
        const Value& value = info[key];
        // Of a list, just the first element is tried; when it is not a web address the search goes
        // on with the next key.
        std::string text = Text(value.isList() ? value[0] : value);
        if (text.starts_with("http")) return text;
    }
    return {};
}

// Leaves the member already on the sheet alone when there is no new text.
void replaceWhenSet(Value& sheet, std::string key, std::string text) {
    if (!text.empty()) sheet.set(std::move(key), std::move(text));
}

Value episodeObject(const std::string& season, const Value& episode, std::size_t index) {
    return Value{{"season", season},
                 {"number", Value(static_cast<long long>(Num(episode["episode_num"])))},
                 {"id", Text(episode["id"])},
                 {"title", Text(episode["title"])},
                 {"extension", Text(episode["container_extension"])},
                 {"index", Value(static_cast<long long>(index))},
                 {"duration", first(Object(episode["info"]), {"duration", "duration_secs"})}};
}

}  // namespace

void MergePanelTitle(Value& info, const Value& panel) {
    for (const auto& [key, value] : Object(panel).map()) {
        // An empty panel value is skipped so that it cannot erase what the provider gave.
        if (key == "unavailable" || Text(value).empty()) continue;
        if (key == "title") {
            info.set("name", value);
        } else if (key == "trailer") {
            info.set("youtube_trailer", value);
        } else if (key == "year") {
            info.set("year", value);
            // Both are set so that the provider's release date does not contradict the corrected
            // year.
            info.set("release_date", value);
        } else {
            info.set(key, value);
        }
    }
}

void FillDetailsSheet(Value& sheet, const Value& info, bool hasTrailer, const ArtworkAddress& artwork) {
    replaceWhenSet(sheet, "name", Text(info["name"]));
    if (const std::string image = Text(info["image"]); !image.empty()) sheet.set("image", artwork(image));
    // From here to the duration the members are set even when empty, unlike name, year and rating,
    // which fall back on the item's own.
    sheet.set("plot", first(info, {"plot", "description", "overview"}));
    sheet.set("cast", first(info, {"cast", "actors"}));
    sheet.set("director", Text(info["director"]));
    sheet.set("genre", Text(info["genre"]));
    sheet.set("duration", first(info, {"duration", "duration_secs"}));
    replaceWhenSet(sheet, "year", year(first(info, {"year", "releasedate", "releaseDate", "release_date"})));
    replaceWhenSet(sheet, "rating", Text(info["rating"]));
    // The backdrop is left out both when no address is found and when artwork answers "".
    if (const std::string backdrop = backdropAddress(info); !backdrop.empty())
        replaceWhenSet(sheet, "backdrop", artwork(backdrop));
    // The sheet gets a yes or no here, not the trailer's address.
    sheet.set("trailer", hasTrailer);
}

ValueList EpisodeList(const Value& details) {
    const Value& seasons = Object(details["episodes"]);
    // Pointers avoid copying whole seasons for the sort; they are valid as long as `details` is.
    std::vector<const std::pair<const std::string, Value>*> ordered;
    for (const auto& season : seasons.map()) ordered.push_back(&season);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        // Season keys are text, and compared as such "10" would come before "2". Equal numbers
        // keep the map's order.
        return NumFromText(a->first) < NumFromText(b->first);
    });

    ValueList episodes;
    for (const auto* season : ordered) {
        std::vector<const Value*> inSeason;
        // A season whose value is not a list adds no episodes.
        if (season->second.isList())
            for (const Value& episode : season->second.list()) inSeason.push_back(&Object(episode));
        std::stable_sort(inSeason.begin(), inSeason.end(), [](const Value* a, const Value* b) {
            return Num((*a)["episode_num"]) < Num((*b)["episode_num"]);
        });
        for (const Value* episode : inSeason) {
            if (!IsNumericID(Text((*episode)["id"]))) continue;
            // The current size serves as the index, so skipped episodes leave no gap: if the
            // second of three has an unusable id, the others get 0 and 1.
            episodes.push_back(episodeObject(season->first, *episode, episodes.size()));
        }
    }
    return episodes;
}

}  // namespace vornex
