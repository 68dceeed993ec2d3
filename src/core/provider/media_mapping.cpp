#include "core/provider/media_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/errors.hpp"
#include "core/base/json_text.hpp"
#include "core/base/patterns.hpp"

namespace vornex {
namespace {

namespace od = simdjson::ondemand;

// The provider keys that feed a Media.
enum Slot : std::size_t {
    StreamID,
    SeriesID,
    Name,
    CategoryID,
    StreamIcon,
    Cover,
    ContainerExtension,
    Year,
    ReleaseDateCamel,
    ReleaseDate,
    ReleaseDateJoined,
    Rating,
    Rating5Based,
    ArchiveDuration,
    Archive,
    Added,
    LastModified,
    Cast,
    Actors,
    Plot,
    Description,
    Genre,
    EPGChannelID,
    SlotCount,
};

constexpr std::array<std::string_view, SlotCount> kSlotKeys{"stream_id",
                                                            "series_id",
                                                            "name",
                                                            "category_id",
                                                            "stream_icon",
                                                            "cover",
                                                            "container_extension",
                                                            "year",
                                                            "releaseDate",
                                                            "release_date",
                                                            "releasedate",
                                                            "rating",
                                                            "rating_5based",
                                                            "tv_archive_duration",
                                                            "tv_archive",
                                                            "added",
                                                            "last_modified",
                                                            "cast",
                                                            "actors",
                                                            "plot",
                                                            "description",
                                                            "genre",
                                                            "epg_channel_id"};
constexpr std::string_view kCategoryIDs = "category_ids";

// The texts of one item's keys (missing keys empty) and its list of further categories.
struct ItemFields {
    std::array<std::string, SlotCount> text;
    std::vector<std::string> categoryIDs;

    std::string& operator[](Slot slot) { return text[slot]; }
};

// The first text that is neither "" nor "0", as `first` reads a value; taken out of `fields`.
std::string takeFirstUsable(ItemFields& fields, std::initializer_list<Slot> slots) {
    for (Slot slot : slots) {
        std::string& text = fields[slot];
        if (!text.empty() && text != "0") return std::move(text);
    }
    return {};
}

std::vector<std::string> categoriesOf(ItemFields& fields) {
    std::vector<std::string> categories;
    auto add = [&](std::string& id) {
        if (id.empty() || std::find(categories.begin(), categories.end(), id) != categories.end()) return;
        categories.push_back(std::move(id));
    };
    add(fields[CategoryID]);
    for (std::string& id : fields.categoryIDs) add(id);
    return categories;
}

Media mediaOf(std::string_view kind, ItemFields& fields) {
    Media media;
    media.id = std::move(fields[kind == "series" ? SeriesID : StreamID]);
    media.name = std::move(fields[Name]);
    media.kind = std::string(kind);
    media.categories = categoriesOf(fields);
    media.cover = std::move(fields[StreamIcon].empty() ? fields[Cover] : fields[StreamIcon]);
    media.extension =
        fields[ContainerExtension].empty() ? std::string("mp4") : std::move(fields[ContainerExtension]);
    media.year = takeFirstUsable(fields, {Year, ReleaseDateCamel, ReleaseDate, ReleaseDateJoined});
    media.rating = takeFirstUsable(fields, {Rating, Rating5Based});
    media.archive = NumFromText(fields[ArchiveDuration]);
    if (media.archive == 0 && FlagFromText(fields[Archive])) media.archive = 1;
    media.added = NumFromText(takeFirstUsable(fields, {Added, LastModified}));
    media.cast = takeFirstUsable(fields, {Cast, Actors});
    media.plot = takeFirstUsable(fields, {Plot, Description});
    media.genre = std::move(fields[Genre]);
    return media;
}

// Catalogue rules applied to a freshly mapped item; false when it is left out.
bool keepForCatalog(Media& media, std::string_view kind, std::string_view folder, std::string epgChannel) {
    if (!IsNumericID(media.id)) return false;
    if (kind == "replay" && media.archive <= 0) return false;
    media.epgChannelID = std::move(epgChannel);
    if (media.categories.empty() && !folder.empty() && folder != "all") media.categories.emplace_back(folder);
    return true;
}

ItemFields fieldsOfValue(const Value& item) {
    ItemFields fields;
    for (std::size_t slot = 0; slot < SlotCount; ++slot) fields.text[slot] = Text(item[kSlotKeys[slot]]);
    const Value& more = item[kCategoryIDs];
    if (more.isList())
        for (const Value& id : more.list()) fields.categoryIDs.push_back(Text(id));
    return fields;
}

// ---- straight from the answer's bytes ----

// The slot of a key, by length first: most keys of an item are not read.
std::size_t slotOfKey(std::string_view key) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
        const std::string_view candidate = kSlotKeys[slot];
        if (candidate.size() == key.size() && candidate[0] == key[0] && candidate == key) return slot;
    }
    return SlotCount;
}

[[noreturn]] void invalidJSON() {
    throw Error("JSON invalide.");
}

template <class Result, class Target>
void take(Result&& result, Target& target) {
    if (std::forward<Result>(result).get(target)) invalidJSON();
}

// The key as written when it holds no escape, which is the rule in provider answers.
std::string_view fieldKey(od::field& field) {
    const char* raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '"') return std::string_view(raw, static_cast<std::size_t>(end - raw));
    std::string_view key;
    take(field.unescaped_key(), key);
    return key;
}

void readCategoryIDs(JSONElement element, std::vector<std::string>& into) {
    od::json_type type;
    take(element.type(), type);
    if (type != od::json_type::array) return;
    od::array array;
    take(element.get_array(), array);
    into.clear();
    for (auto result : array) {
        JSONElement entry;
        take(std::move(result), entry);
        into.push_back(ElementText(entry));
    }
}

ItemFields fieldsOfObject(od::object& object) {
    ItemFields fields;
    for (auto result : object) {
        od::field field;
        take(std::move(result), field);
        const std::string_view key = fieldKey(field);
        if (key == kCategoryIDs) {
            readCategoryIDs(field.value(), fields.categoryIDs);
            continue;
        }
        const std::size_t slot = slotOfKey(key);
        // Unread values are skipped by the iterator; the last of duplicate keys wins, as in a value.
        if (slot != SlotCount) fields.text[slot] = ElementText(field.value());
    }
    return fields;
}

}  // namespace

Media cleanMedia(std::string_view kind, const Value& item) {
    ItemFields fields = fieldsOfValue(item);
    return mediaOf(kind, fields);
}

std::vector<Media> catalogItems(std::string_view kind, std::string_view folder, const Value& answer) {
    std::vector<Media> items;
    if (!answer.isList()) return items;
    items.reserve(answer.list().size());
    for (const Value& item : answer.list()) {
        ItemFields fields = fieldsOfValue(item);
        std::string epgChannel = std::move(fields[EPGChannelID]);
        Media media = mediaOf(kind, fields);
        if (keepForCatalog(media, kind, folder, std::move(epgChannel))) items.push_back(std::move(media));
    }
    return items;
}

std::vector<Media> IngestCatalog(std::string_view kind, std::string_view folder, std::string_view answer) {
    std::vector<Media> items;
    ReadJSONDocument(answer, [&](JSONDocument& document) {
        od::json_type type;
        take(document.type(), type);
        if (type != od::json_type::array) return;
        od::array array;
        take(document.get_array(), array);
        for (auto result : array) {
            JSONElement element;
            take(std::move(result), element);
            od::json_type elementType;
            take(element.type(), elementType);
            if (elementType != od::json_type::object) continue;
            od::object object;
            take(element.get_object(), object);
            ItemFields fields = fieldsOfObject(object);
            std::string epgChannel = std::move(fields[EPGChannelID]);
            Media media = mediaOf(kind, fields);
            if (keepForCatalog(media, kind, folder, std::move(epgChannel))) items.push_back(std::move(media));
        }
    });
    return items;
}

}  // namespace vornex
