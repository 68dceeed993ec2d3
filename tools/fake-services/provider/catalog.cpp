/*
 * Builds a provider's lists once, in the constructor, and answers queries from them. Each kind has
 * its own shelf, filled with scenario items, then generated ones, then the special folders, and
 * every item passes through addItem, which indexes it and stores its list text. Items that came
 * with an object keep it as spec, while plainly generated ones keep just an index, from which
 * generatedObject computes their fields again. The detail answers start from object() and lay the
 * scenario's underscore keys over computed values. Episodes are found through an index of written
 * ids or by arithmetic on the id.
 */
#include "provider/catalog.hpp"

#include <charconv>

#include "provider/fr_be_channels.hpp"
#include "provider/slow_folder.hpp"
#include "stable_hash.hpp"

namespace vornex::fake {

namespace {

// Indexed by the value of Kind, like kGeneratedIdBase and shelves_, so the order must follow the
// enum. The names are also the keys read from the scenario, both for the written lists and for the
// generated counts.
constexpr std::array<const char*, 3> kKindNames{"live", "movie", "series"};
// The generated id is the base plus the index: movie 7 gets 200007. Each shelf has its own id map,
// so lookups of different kinds never meet.
constexpr std::array<long long, 3> kGeneratedIdBase{100000, 200000, 300000};
constexpr long long kGeneratedCategoryBase = 900;
constexpr long long kEpisodeIdScale = 1000;  // episode id = series id × 1000 + season × 100 + number

const std::array<const char*, 10> kActors{"Camille Laurent", "Hugo Mercier",   "Léa Fontaine", "Karim Benali",
                                          "Sophie Girard",   "Antoine Dubois", "Inès Moreau",  "Julien Roche",
                                          "Manon Lefèvre",   "Thomas Caron"};
const std::array<const char*, 6> kGenres{"Drame",        "Comédie",  "Action",
                                         "Documentaire", "Thriller", "Animation"};

std::string number(long long value) {
    return std::to_string(value);
}

// Empty text is refused too, so findEpisode converts nothing but real digits.
bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Gives a number when the whole text parses as one and the text itself otherwise: "12" becomes 12,
// while "12a", an empty id or one too large for a long long stays a string.
json::value idValue(const std::string& id) {
    long long parsed = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), parsed);
    if (error == std::errc() && end == id.data() + id.size()) return parsed;
    return json::value(id);
}

// Picks two names from one hash, the second from the quotient so that it does not simply follow
// the first: 25 gives entries 5 and 25 / 7 + 3 = 6.
std::string castOf(std::uint64_t bits) {
    return std::string(kActors[bits % kActors.size()]) + ", " + kActors[(bits / 7 + 3) % kActors.size()];
}

// The full set of fields an entry of this kind has, so that a scenario needs to write just the
// ones it cares about. position counts from 0 and num from 1.
json::object defaults(Kind kind, std::size_t position) {
    long long num = static_cast<long long>(position) + 1;
    switch (kind) {
        case Kind::Live:
            return {{"num", num},
                    {"name", ""},
                    {"stream_type", "live"},
                    {"stream_id", 0},
                    {"stream_icon", ""},
                    {"epg_channel_id", ""},
                    {"added", "1700000000"},
                    {"is_adult", 0},
                    {"category_id", ""},
                    {"category_ids", json::array{}},
                    {"custom_sid", ""},
                    {"tv_archive", 0},
                    {"direct_source", ""},
                    {"tv_archive_duration", 0},
                    {"thumbnail", ""}};
        case Kind::Movie:
            return {{"num", num},
                    {"name", ""},
                    {"stream_type", "movie"},
                    {"stream_id", 0},
                    {"stream_icon", ""},
                    {"rating", ""},
                    {"rating_5based", 0},
                    {"added", "1700000000"},
                    {"is_adult", 0},
                    {"category_id", ""},
                    {"category_ids", json::array{}},
                    {"container_extension", "mp4"},
                    {"custom_sid", ""},
                    {"direct_source", ""}};
        case Kind::Series:
            return {{"num", num},
                    {"name", ""},
                    {"series_id", 0},
                    {"cover", ""},
                    {"plot", ""},
                    {"cast", ""},
                    {"director", ""},
                    {"genre", ""},
                    {"releaseDate", ""},
                    {"last_modified", "1700000000"},
                    {"rating", ""},
                    {"rating_5based", 0},
                    {"backdrop_path", json::array{}},
                    {"youtube_trailer", ""},
                    {"episode_run_time", ""},
                    {"category_id", ""},
                    {"category_ids", json::array{}}};
    }
    return {};
}

const char* idKey(Kind kind) {
    return kind == Kind::Series ? "series_id" : "stream_id";
}

// Collects the main category first, then the others, without blanks or repeats: category_id 5 with
// category_ids [5, 7] gives two entries. itemsJson filters on this list, so an item shows up under
// each of its categories.
std::vector<std::string> categoriesOf(const json::object& object) {
    std::vector<std::string> categories;
    auto add = [&](const json::value& value) {
        std::string text = textOf(value);
        if (!text.empty() && std::find(categories.begin(), categories.end(), text) == categories.end())
            categories.push_back(text);
    };
    add(member(object, "category_id"));
    for (const auto& value : arrayOf(member(object, "category_ids"))) add(value);
    return categories;
}

// Hours, minutes and seconds with two digits at least: 3725 gives 01:02:05.
std::string durationText(long long seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

}  // namespace

// Looks at the top level alone; underscore keys inside nested objects are kept.
json::object publicKeys(const json::object& object) {
    json::object out;
    for (const auto& entry : object) {
        if (!entry.key().starts_with("_")) out[entry.key()] = entry.value();
    }
    return out;
}

// seed_, generatedCategories_ and base_ must be set before the loop, because generatedObject reads
// all three.
Catalog::Catalog(const json::object& spec, std::string base) : base_(std::move(base)) {
    const json::object& generate = objectOf(member(spec, "generate"));
    seed_ = static_cast<std::uint64_t>(numberOf(member(generate, "seed"), 1));
    // At least one folder, since generated items are spread with index % generatedCategories_ and
    // zero would divide by zero.
    generatedCategories_ =
        static_cast<std::size_t>(std::max(1LL, numberOf(member(generate, "categories"), 8)));
    // The order of the calls fixes the order of the lists and the num of each item, which is taken
    // from the shelf's size at the time it is added.
    for (Kind kind : {Kind::Live, Kind::Movie, Kind::Series}) {
        addExplicit(kind, objectOf(member(spec, kKindNames[static_cast<int>(kind)])));
        addGenerated(kind, generate);
        if (kind == Kind::Live) addFrenchBelgian(generate);
        if (kind == Kind::Movie) addSlowMovies(generate);
        Shelf& shelf = shelves_[static_cast<int>(kind)];
        // Joined after the last item of the kind is added; anything added later would be missing
        // from allItemsJson.
        std::string all = "[";
        for (const auto& item : shelf.items) {
            if (all.size() > 1) all += ',';
            all += item.listJson;
        }
        all += ']';
        // Shared, so that allItemsJson hands out a pointer instead of copying the text.
        shelf.allJson = std::make_shared<const std::string>(std::move(all));
    }
}

void Catalog::addExplicit(Kind kind, const json::object& spec) {
    Shelf& shelf = shelves_[static_cast<int>(kind)];
    for (const auto& category : arrayOf(member(spec, "categories"))) {
        const json::object& given = objectOf(category);
        shelf.categories.push_back(
            merged({{"category_id", ""}, {"category_name", ""}, {"parent_id", 0}}, given));
    }
    for (const auto& value : arrayOf(member(spec, "items"))) {
        json::object given = objectOf(value);
        json::object object = merged(defaults(kind, shelf.items.size()), given);
        // An item that names just its category_id gets a category_ids list with that one id, so
        // the two fields agree. A list written in the scenario is left as it is, even when empty.
        if (!given.contains("category_ids") && !textOf(member(given, "category_id")).empty())
            object["category_ids"] = json::array{idValue(textOf(member(given, "category_id")))};
        // The index 0 is a filler: with a spec present, object() never reads it.
        addItem(kind, std::move(object), std::move(given), 0);
    }
}

void Catalog::addGenerated(Kind kind, const json::object& generate) {
    long long count = numberOf(member(generate, kKindNames[static_cast<int>(kind)]), 0);
    // No items means no folders either, so an unused kind stays empty.
    if (count <= 0) return;
    Shelf& shelf = shelves_[static_cast<int>(kind)];
    static const std::array<const char*, 3> kFolderNames{"Chaînes", "Films", "Séries"};
    // All folders are added whatever the count, so with 3 items and 8 folders the last 5 are
    // empty. The three kinds use the same ids from 900 up, each on its own shelf.
    for (std::size_t i = 0; i < generatedCategories_; ++i) {
        shelf.categories.push_back(
            {{"category_id", number(kGeneratedCategoryBase + static_cast<long long>(i))},
             {"category_name", std::string(kFolderNames[static_cast<int>(kind)]) + " générés " +
                                   number(static_cast<long long>(i) + 1)},
             {"parent_id", 0}});
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // The missing spec is what marks the item as generated: object() then rebuilds it from i.
        addItem(kind, generatedObject(kind, i), std::nullopt, i);
    }
}

void Catalog::addFrenchBelgian(const json::object& generate) {
    long long count = numberOf(member(generate, "fr_be_live"), 0);
    if (count <= 0) return;
    ChannelShelf channels = frenchBelgianChannels(static_cast<std::size_t>(count), base_);
    Shelf& shelf = shelves_[static_cast<int>(Kind::Live)];
    for (auto& category : channels.categories) shelf.categories.push_back(std::move(category));
    for (auto& channel : channels.items) {
        // Merged before channel is moved into addItem, where it becomes the item's spec.
        json::object object = merged(defaults(Kind::Live, shelf.items.size()), channel);
        addItem(Kind::Live, std::move(object), std::move(channel), 0);
    }
}

void Catalog::addSlowMovies(const json::object& generate) {
    const json::object& spec = objectOf(member(generate, "slow_movies"));
    // A missing or empty slow_movies object adds neither the folder nor its items.
    if (spec.empty()) return;
    SlowFolder folder = slowMovies(spec);
    Shelf& shelf = shelves_[static_cast<int>(Kind::Movie)];
    shelf.categories.push_back(std::move(folder.category));
    for (auto& item : folder.items) {
        json::object object = merged(defaults(Kind::Movie, shelf.items.size()), item);
        addItem(Kind::Movie, std::move(object), std::move(item), 0);
    }
}

// Takes the merged object for the list and the scenario's own object as spec. The merged object is
// not kept: its public keys survive as listJson, and object() gets the underscore keys back from
// spec.
void Catalog::addItem(Kind kind, json::object object, std::optional<json::object> spec,
                      std::size_t generatedIndex) {
    Shelf& shelf = shelves_[static_cast<int>(kind)];
    CatalogItem item;
    item.id = textOf(member(object, idKey(kind)));
    item.categories = categoriesOf(object);
    // Underscore keys are removed here, once, so list answers can send this text as it stands.
    item.listJson = toJson(publicKeys(object));
    item.generatedIndex = generatedIndex;
    if (spec)
        item.detailsLatency = std::chrono::milliseconds(numberOf(member(*spec, "_details_latency_ms"), 0));
    // Episodes written out in the scenario may have ids of any shape, so they are indexed here for
    // findEpisode. If an id is written twice, the later episode wins.
    if (spec && kind == Kind::Series) {
        for (const auto& season : objectOf(member(*spec, "_episodes"))) {
            for (const auto& episode : arrayOf(season.value())) {
                const json::object& fields = objectOf(episode);
                std::string extension = textOf(member(fields, "container_extension"));
                explicitEpisodes_[textOf(member(fields, "id"))] = {item.id,
                                                                   extension.empty() ? "mp4" : extension};
            }
        }
    }
    // Moved after the latency and the episodes have been read from it.
    item.spec = std::move(spec);
    // Stores a position and not a pointer, because items may reallocate as it grows. emplace keeps
    // the first item for a repeated id; the later one is still listed but find does not reach it.
    shelf.byId.emplace(item.id, shelf.items.size());
    shelf.items.push_back(std::move(item));
}

// Names come in small groups that differ only by a quality label, as real lists do.
json::object Catalog::generatedObject(Kind kind, std::size_t index) const {
    // Seed and index alone decide the hash, so ratings, genres and casts repeat from run to run
    // and change with the seed.
    std::uint64_t bits = stableHash(number(static_cast<long long>(seed_ * 1000003 + index)));
    long long id = kGeneratedIdBase[static_cast<int>(kind)] + static_cast<long long>(index);
    // Deals items out to the folders in turn: with 8 folders, index 10 goes to 902.
    std::string category =
        number(kGeneratedCategoryBase + static_cast<long long>(index % generatedCategories_));
    json::object object = defaults(kind, shelves_[static_cast<int>(kind)].items.size());
    object["category_id"] = category;
    object["category_ids"] = json::array{idValue(category)};
    // Each item is dated one hour after the one before it.
    long long added = 1600000000 + static_cast<long long>(index) * 3600;
    if (kind == Kind::Live) {
        static const std::array<const char*, 3> kQuality{"", " HD", " FHD"};
        // Three entries share a channel number: index 4 is "Chaîne 2 HD", since 4 / 3 + 1 = 2 and
        // 4 % 3 picks the second label.
        object["name"] = "Chaîne " + number(static_cast<long long>(index / 3) + 1) + kQuality[index % 3];
        object["stream_id"] = id;
        object["stream_icon"] = base_ + "/img/logo/" + number(id) + ".png";
        object["epg_channel_id"] = "gen" + number(id) + ".fake";
        object["added"] = number(added);
        // Every fourth channel has an archive; flag and duration are set together so that they
        // never disagree.
        bool archive = index % 4 == 0;
        object["tv_archive"] = archive ? 1 : 0;
        object["tv_archive_duration"] = archive ? 3 : 0;
    } else if (kind == Kind::Movie) {
        // Two entries share a title and a year, the second marked 4K: index 7 is "Film 4 (1973)
        // 4K".
        std::size_t title = index / 2;
        long long year = 1970 + static_cast<long long>(title % 55);
        // From 0.0 to 9.0 in steps of a tenth, so the text fits ratingText; rating_5based is half
        // of it.
        double rating = static_cast<double>(bits % 91) / 10.0;
        char ratingText[8];
        std::snprintf(ratingText, sizeof ratingText, "%.1f", rating);
        object["name"] = "Film " + number(static_cast<long long>(title) + 1) + " (" + number(year) + ")" +
                         (index % 2 ? " 4K" : "");
        object["stream_id"] = id;
        // Indexes divisible by 3 get a png and the others a jpg, so both image types occur in one
        // list.
        object["stream_icon"] = base_ + "/img/poster/" + number(id) + (index % 3 ? ".jpg" : ".png");
        object["rating"] = ratingText;
        object["rating_5based"] = rating / 2;
        object["added"] = number(added);
        // One movie in five is an mkv: indexes 4, 9, 14 and so on.
        object["container_extension"] = index % 5 == 4 ? "mkv" : "mp4";
        object["year"] = number(year);
        object["genre"] = kGenres[bits % kGenres.size()];
        object["cast"] = castOf(bits);
    } else {
        object["name"] = "Série " + number(static_cast<long long>(index) + 1);
        object["series_id"] = id;
        object["cover"] = base_ + "/img/poster/" + number(id) + ".jpg";
        object["plot"] =
            "Une série générée pour les essais, numéro " + number(static_cast<long long>(index) + 1) + ".";
        object["cast"] = castOf(bits);
        // Shifted so that the director comes from other bits of the hash than the first actor.
        object["director"] = kActors[(bits >> 8) % kActors.size()];
        object["genre"] = kGenres[bits % kGenres.size()];
        object["releaseDate"] = number(1990 + static_cast<long long>(index % 35)) + "-09-01";
        object["last_modified"] = number(added);
        object["rating"] = number(static_cast<long long>(bits % 10));
        object["rating_5based"] = static_cast<double>(bits % 10) / 2;
        object["episode_run_time"] = "42";
        // Season to episode count: 4 in the first, 3 in the second. episodesOf expands the counts
        // when details are asked for, and the underscore keeps the key out of the lists.
        object["_episodes"] = json::object{{"1", 4}, {"2", 3}};
    }
    return object;
}

std::string Catalog::categoriesJson(Kind kind) const {
    return toJson(shelves_[static_cast<int>(kind)].categories);
}

std::shared_ptr<const std::string> Catalog::allItemsJson(Kind kind) const {
    // The caller shares ownership, so the text stays valid for as long as a response holds it.
    return shelves_[static_cast<int>(kind)].allJson;
}

// Scans the whole shelf and joins the stored texts on each call. An unknown category gives an
// empty array and not an error.
std::string Catalog::itemsJson(Kind kind, const std::string& categoryId) const {
    const Shelf& shelf = shelves_[static_cast<int>(kind)];
    std::string out = "[";
    for (const auto& item : shelf.items) {
        if (std::find(item.categories.begin(), item.categories.end(), categoryId) == item.categories.end())
            continue;
        if (out.size() > 1) out += ',';
        out += item.listJson;
    }
    return out + "]";
}

// Null for an unknown id. The pointer goes into the shelf, which no longer changes after
// construction, so it is good for as long as the catalogue lives.
const CatalogItem* Catalog::find(Kind kind, std::string_view id) const {
    const Shelf& shelf = shelves_[static_cast<int>(kind)];
    auto found = shelf.byId.find(id);
    return found == shelf.byId.end() ? nullptr : &shelf.items[found->second];
}

// kind must be the shelf the item came from, since a generated item is rebuilt by kind and index.
// For the others the list text supplies the defaults, and spec laid over it brings back the
// underscore keys.
json::object Catalog::object(Kind kind, const CatalogItem& item) const {
    if (item.spec) return merged(parseJson(item.listJson).as_object(), *item.spec);
    return generatedObject(kind, item.generatedIndex);
}

json::object Catalog::vodInfo(const CatalogItem& item) const {
    json::object movie = object(Kind::Movie, item);
    std::string name = textOf(member(movie, "name"));
    std::string cover = textOf(member(movie, "stream_icon"));
    std::string cast = textOf(member(movie, "cast"));
    std::string plot = textOf(member(movie, "plot"));
    // Between 1 h 30 and 2 h 09, fixed by the id so that repeated calls agree: a remainder of 12
    // gives 6120 seconds, shown as 01:42:00.
    long long seconds = 5400 + static_cast<long long>(stableHash(item.id) % 40) * 60;
    json::object info{{"kinopoisk_url", ""},
                      {"tmdb_id", ""},
                      {"name", name},
                      {"o_name", name},
                      {"cover_big", cover},
                      {"movie_image", cover},
                      {"releasedate", textOf(member(movie, "year"))},
                      {"episode_run_time", ""},
                      {"youtube_trailer", ""},
                      {"director", ""},
                      {"actors", cast},
                      {"cast", cast},
                      {"description", plot},
                      {"plot", plot},
                      {"age", ""},
                      {"country", ""},
                      {"genre", textOf(member(movie, "genre"))},
                      {"backdrop_path", json::array{}},
                      {"duration_secs", seconds},
                      {"duration", durationText(seconds)},
                      {"bitrate", 0},
                      {"rating", member(movie, "rating")}};
    json::object data{{"stream_id", member(movie, "stream_id")},
                      {"name", name},
                      {"added", member(movie, "added")},
                      {"category_id", member(movie, "category_id")},
                      {"category_ids", member(movie, "category_ids")},
                      {"container_extension", member(movie, "container_extension")},
                      {"custom_sid", ""},
                      {"direct_source", ""}};
    // The scenario's _info and _movie_data go over their own halves, and _details goes over the
    // finished answer, so it has the last word. Nothing is recomputed afterwards: a duration_secs
    // set in _info does not change the duration text.
    json::object answer{{"info", merged(std::move(info), objectOf(member(movie, "_info")))},
                        {"movie_data", merged(std::move(data), objectOf(member(movie, "_movie_data")))}};
    return merged(std::move(answer), objectOf(member(movie, "_details")));
}

// Returns the episodes keyed by season and replaces seasonsOut with an object holding the matching
// "seasons" array. Both come from the same pass, so their seasons and counts agree.
json::object Catalog::episodesOf(const CatalogItem& item, json::object& seasonsOut) const {
    json::object series = object(Kind::Series, item);
    long long seriesId = numberOf(member(series, "series_id"));
    json::object episodes;
    json::array seasons;
    for (const auto& season : objectOf(member(series, "_episodes"))) {
        std::string key(season.key());
        json::array list;
        // A season written as a list is passed on unchanged; any other value is read as the number
        // of episodes to make up.
        if (season.value().is_array()) {
            list = season.value().get_array();
        } else {
            long long count = numberOf(season.value());
            // Stops at 99 because the episode number has just two digits in the id; a zero or
            // negative count leaves the season empty.
            for (long long n = 1; n <= count && n < 100; ++n) {
                long long seconds = 2400 + n * 60;
                // Episode 3 of season 2 of series 300002 gets 300002203.
                std::string id = number(seriesId * kEpisodeIdScale + numberOf(json::value(key)) * 100 + n);
                list.push_back(
                    json::object{{"id", id},
                                 {"episode_num", n},
                                 {"title", textOf(member(series, "name")) + " – S" + key + "E" + number(n)},
                                 {"container_extension", "mp4"},
                                 {"info",
                                  {{"movie_image", member(series, "cover")},
                                   {"plot", "Épisode " + number(n) + " de la saison " + key + "."},
                                   {"duration_secs", seconds},
                                   {"duration", durationText(seconds)}}},
                                 {"custom_sid", ""},
                                 {"added", member(series, "last_modified")},
                                 {"season", numberOf(json::value(key))},
                                 {"direct_source", ""}});
            }
        }
        // list.size() is read here, before the list is moved into episodes below.
        seasons.push_back({{"season_number", numberOf(json::value(key))},
                           {"name", "Saison " + key},
                           {"episode_count", list.size()},
                           {"cover", member(series, "cover")}});
        episodes[key] = std::move(list);
    }
    seasonsOut = {{"seasons", std::move(seasons)}};
    return episodes;
}

json::object Catalog::seriesInfo(const CatalogItem& item) const {
    json::object series = object(Kind::Series, item);
    json::object seasons;
    json::object episodes = episodesOf(item, seasons);
    // Drops the fields that belong to a list entry; the rest of the public fields become the info
    // block.
    json::object info = without(publicKeys(series), {"num", "series_id", "stream_type"});
    // A series without episodes gets an empty array, as PHP encodes an empty list.
    json::value episodesValue =
        episodes.empty() ? json::value(json::array{}) : json::value(std::move(episodes));
    // episodesOf has filled this key even when there are no seasons, in which case it is an empty
    // array.
    json::object answer{{"seasons", seasons["seasons"]},
                        {"info", merged(std::move(info), objectOf(member(series, "_info")))},
                        {"episodes", std::move(episodesValue)}};
    return merged(std::move(answer), objectOf(member(series, "_details")));
}

// Tries the written episodes first, then works the series out from a numeric id. The result names
// the series and the file extension, with mp4 when the episode gives none.
std::optional<Episode> Catalog::findEpisode(std::string_view id) const {
    if (auto found = explicitEpisodes_.find(id); found != explicitEpisodes_.end()) return found->second;
    if (!allDigits(id)) return std::nullopt;
    long long value = numberOf(json::value(std::string(id)));
    // Dividing drops the season and episode digits: 300002203 / 1000 finds series 300002.
    const CatalogItem* series = find(Kind::Series, number(value / kEpisodeIdScale));
    if (!series) return std::nullopt;
    json::object seasons;
    // The series alone proves nothing about the episode, so its list is built and searched:
    // 300002999 finds the series but no such episode. The ids are compared as text, so one with an
    // extra leading zero is not accepted either.
    json::object episodes = episodesOf(*series, seasons);
    for (const auto& season : episodes) {
        for (const auto& episode : arrayOf(season.value())) {
            if (textOf(member(objectOf(episode), "id")) == id) {
                std::string extension = textOf(member(objectOf(episode), "container_extension"));
                return Episode{series->id, extension.empty() ? "mp4" : extension};
            }
        }
    }
    return std::nullopt;
}

}  // namespace vornex::fake
