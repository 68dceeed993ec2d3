#include "core/provider/media_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/base/errors.hpp"
#include "core/base/json_number.hpp"
#include "core/base/json_text.hpp"
#include "core/base/patterns.hpp"
#include "core/catalog/catalog_list.hpp"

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

// The texts of one item's keys (missing keys empty) as read, and its further categories. Reused
// from item to item so that reading allocates nothing in the usual case.
struct ItemFields {
    std::array<std::string_view, SlotCount> text;
    std::vector<std::string_view> categoryIDs;
    std::vector<std::string_view> categories;  // the Media's, once mapped
    std::deque<std::string> owned;             // texts the reader had to build

    void clear() {
        text.fill({});
        categoryIDs.clear();
        categories.clear();
        owned.clear();
    }
    std::string_view own(std::string text) { return owned.emplace_back(std::move(text)); }
};

// The first text that is neither "" nor "0", as `first` reads a value.
std::string_view firstUsable(const ItemFields& fields, std::initializer_list<Slot> slots) {
    for (Slot slot : slots) {
        std::string_view text = fields.text[slot];
        if (!text.empty() && text != "0") return text;
    }
    return {};
}

void addCategory(ItemFields& fields, std::string_view id) {
    if (id.empty() ||
        std::find(fields.categories.begin(), fields.categories.end(), id) != fields.categories.end())
        return;
    fields.categories.push_back(id);
}

MediaView viewOf(std::string_view kind, ItemFields& fields) {
    MediaView view;
    view.id = fields.text[kind == "series" ? SeriesID : StreamID];
    view.name = fields.text[Name];
    addCategory(fields, fields.text[CategoryID]);
    for (std::string_view id : fields.categoryIDs) addCategory(fields, id);
    view.categories = &fields.categories;
    view.cover = fields.text[StreamIcon].empty() ? fields.text[Cover] : fields.text[StreamIcon];
    view.extension = fields.text[ContainerExtension].empty() ? "mp4" : fields.text[ContainerExtension];
    view.year = firstUsable(fields, {Year, ReleaseDateCamel, ReleaseDate, ReleaseDateJoined});
    view.rating = firstUsable(fields, {Rating, Rating5Based});
    view.archive = NumFromText(fields.text[ArchiveDuration]);
    if (view.archive == 0 && FlagFromText(fields.text[Archive])) view.archive = 1;
    view.added = NumFromText(firstUsable(fields, {Added, LastModified}));
    view.cast = firstUsable(fields, {Cast, Actors});
    view.plot = firstUsable(fields, {Plot, Description});
    view.genre = fields.text[Genre];
    return view;
}

// Catalogue rules applied to a freshly mapped item; false when it is left out.
bool keepForCatalog(MediaView& view, ItemFields& fields, std::string_view kind, std::string_view folder) {
    if (!IsNumericID(view.id)) return false;
    if (kind == "replay" && view.archive <= 0) return false;
    view.epgChannelID = fields.text[EPGChannelID];
    if (fields.categories.empty() && !folder.empty() && folder != "all") fields.categories.push_back(folder);
    return true;
}

void readValue(const Value& item, ItemFields& fields) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        fields.text[slot] = fields.own(Text(item[kSlotKeys[slot]]));
    const Value& more = item[kCategoryIDs];
    if (more.isList())
        for (const Value& id : more.list()) fields.categoryIDs.push_back(fields.own(Text(id)));
}

Media mediaOf(const MediaView& view, std::string_view kind) {
    Media media;
    media.epgChannelID = view.epgChannelID;
    media.id = view.id;
    media.name = view.name;
    media.kind = std::string(kind);
    media.categories.assign(view.categories->begin(), view.categories->end());
    media.cover = view.cover;
    media.extension = view.extension;
    media.year = view.year;
    media.rating = view.rating;
    media.archive = view.archive;
    media.added = view.added;
    media.cast = view.cast;
    media.plot = view.plot;
    media.genre = view.genre;
    return media;
}

// ---- straight from the answer's bytes ----

[[noreturn]] void invalidJSON() {
    throw Error("JSON invalide.");
}

template <class Result, class Target>
void take(Result&& result, Target& target) {
    if (std::forward<Result>(result).get(target)) invalidJSON();
}

// Buffers for answers up to this size stay between lists; larger ones are given back at once.
constexpr std::size_t kRetainedAnswerBytes = 64 * 1024 * 1024;

// The answer's parser and its padded copy of the text, kept from one list to the next: a fresh
// parser faults its buffers in again on every list, which costs more than the parse itself.
struct ListParser {
    std::mutex mu;
    od::parser parser;
    std::unique_ptr<char[]> padded;
    std::size_t capacity = 0;

    simdjson::padded_string_view pad(std::string_view text) {
        if (capacity < text.size() + simdjson::SIMDJSON_PADDING) {
            capacity = text.size() + simdjson::SIMDJSON_PADDING;
            padded.reset(new char[capacity]);
        }
        std::memcpy(padded.get(), text.data(), text.size());
        std::memset(padded.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(padded.get(), text.size(), capacity);
    }

    void releaseIfHuge() {
        if (capacity <= kRetainedAnswerBytes) return;
        padded.reset();
        capacity = 0;
        parser = od::parser{};
    }
};

ListParser& listParser() {
    static ListParser shared;
    return shared;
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

// Text of an element by the rules of ElementText, as a view where the text is in the input as it
// stands (unescaped strings, numbers, literals); other forms are built by ElementText itself.
std::string_view elementText(JSONElement element, ItemFields& fields) {
    od::json_type type;
    take(element.type(), type);
    std::string_view token = element.raw_json_token();
    switch (type) {
        case od::json_type::string: {
            std::size_t end = 1;
            while (end < token.size() && token[end] != '"' && token[end] != '\\') ++end;
            if (end == token.size() || token[end] != '"') break;
            std::string_view text = token.substr(1, end - 1);
            return text == "null" ? std::string_view() : text;
        }
        case od::json_type::number:
            token = TrimNumberToken(token);
            if (!IsJSONNumber(token)) invalidJSON();
            return token;
        case od::json_type::boolean:
        case od::json_type::null: {
            token = TrimNumberToken(token);
            if (token == "true" || token == "false") return token;
            if (token == "null") return {};
            invalidJSON();
        }
        default:
            break;
    }
    return fields.own(ElementText(element));
}

void readCategoryIDs(JSONElement element, ItemFields& fields) {
    od::json_type type;
    take(element.type(), type);
    if (type != od::json_type::array) return;
    od::array array;
    take(element.get_array(), array);
    fields.categoryIDs.clear();
    for (auto result : array) {
        JSONElement entry;
        take(std::move(result), entry);
        fields.categoryIDs.push_back(elementText(entry, fields));
    }
}

std::size_t slotOfKey(std::string_view key) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot) {
        const std::string_view candidate = kSlotKeys[slot];
        if (candidate.size() == key.size() && candidate[0] == key[0] && candidate == key) return slot;
    }
    return SlotCount;
}

void readObject(od::object& object, ItemFields& fields) {
    for (auto result : object) {
        od::field field;
        take(std::move(result), field);
        const std::string_view key = fieldKey(field);
        if (key == kCategoryIDs) {
            readCategoryIDs(field.value(), fields);
            continue;
        }
        // Unread values are skipped by the iterator; the last of duplicate keys wins, as in a value.
        const std::size_t slot = slotOfKey(key);
        if (slot != SlotCount) fields.text[slot] = elementText(field.value(), fields);
    }
}

void readArray(od::document& document, std::string_view kind, std::string_view folder,
               CatalogList::Builder& list) {
    od::json_type type;
    take(document.type(), type);
    if (type != od::json_type::array) return;
    od::array array;
    take(document.get_array(), array);
    ItemFields fields;
    for (auto result : array) {
        JSONElement element;
        take(std::move(result), element);
        od::json_type elementType;
        take(element.type(), elementType);
        if (elementType != od::json_type::object) continue;
        od::object object;
        take(element.get_object(), object);
        fields.clear();
        readObject(object, fields);
        MediaView view = viewOf(kind, fields);
        if (keepForCatalog(view, fields, kind, folder)) list.add(view);
    }
}

}  // namespace

Media cleanMedia(std::string_view kind, const Value& item) {
    ItemFields fields;
    readValue(item, fields);
    return mediaOf(viewOf(kind, fields), kind);
}

std::shared_ptr<const CatalogList> catalogItems(std::string_view kind, std::string_view folder,
                                                const Value& answer) {
    CatalogList::Builder list(kind);
    if (!answer.isList()) return list.finish();
    ItemFields fields;
    for (const Value& item : answer.list()) {
        fields.clear();
        readValue(item, fields);
        MediaView view = viewOf(kind, fields);
        if (keepForCatalog(view, fields, kind, folder)) list.add(view);
    }
    return list.finish();
}

std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 std::string_view answer) {
    // Malformed UTF-8 is repaired by the generic reader only.
    if (!simdjson::validate_utf8(answer.data(), answer.size())) invalidJSON();
    // The texts kept are a part of the answer; items run to a few hundred bytes.
    CatalogList::Builder list(kind, answer.size() * 3 / 4, answer.size() / 256);
    ListParser& shared = listParser();
    std::lock_guard lock(shared.mu);
    od::document document;
    struct Release {
        ListParser& parser;
        ~Release() { parser.releaseIfHuge(); }
    } release{shared};
    take(shared.parser.iterate(shared.pad(answer)), document);
    readArray(document, kind, folder, list);
    return list.finish();
}

}  // namespace vornex
