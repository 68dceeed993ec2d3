#include "core/provider/catalog_cache.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/provider/client.hpp"
#include "core/provider/media_mapping.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

// Both spellings make Catalog leave out the category_id parameter, which asks for the whole kind.
bool everyFolder(std::string_view folder) {
    return folder.empty() || folder == "all";
}

// "movie" and "42" give "movie:42". With an empty rest the result is the prefix "movie:", which
// Find uses to walk one kind's keys; the colon keeps a kind from matching another whose name
// merely starts the same way.
std::string cacheKey(std::string_view kind, std::string_view rest) {
    std::string key(kind);
    key += ':';
    key += rest;
    return key;
}

// An answer that is not a list gives no folders instead of an error, and an entry without a
// numeric ID is dropped while the others stay.
ValueList foldersOf(const Value& answer) {
    ValueList folders;
    if (!answer.isList()) return folders;
    for (const Value& element : answer.list()) {
        const Value& category = Object(element);
        std::string id = Text(category["category_id"]);
        if (!IsNumericID(id)) continue;
        folders.push_back(Value{{"id", std::move(id)}, {"name", Text(category["category_name"])}});
    }
    return folders;
}

// Requires the session's write lock. The title's cast line stays: the actor index loads folders
// of more titles than the details kept, and the actor filter must still find the first ones.
void evictEarliestDetails(TextMap<Value>& metadata, TextMap<Clock::time_point>& metadataAt) {
    // Called just before an insertion: at 160 entries one goes, leaving 159, and the new one
    // brings the count back to 160.
    if (metadata.size() < kMetadataLimit) return;
    auto earliest = metadata.end();
    Clock::time_point earliestAt = Clock::time_point::max();
    for (auto entry = metadata.begin(); entry != metadata.end(); ++entry) {
        auto at = metadataAt.find(entry->first);
        // Details with no recorded time count as older than all others and go first.
        const Clock::time_point stored = at == metadataAt.end() ? Clock::time_point::min() : at->second;
        // The strict comparison keeps the first key in map order when two times are equal.
        if (earliest == metadata.end() || stored < earliestAt) {
            earliest = entry;
            earliestAt = stored;
        }
    }
    // The time goes first, because the key used to find it lives inside the details entry that the
    // next line destroys.
    metadataAt.erase(earliest->first);
    metadata.erase(earliest);
}

}  // namespace

// A kind other than "movie" and "series" is asked for as live.
std::string_view categoriesAction(std::string_view kind) {
    if (kind == "movie") return "get_vod_categories";
    if (kind == "series") return "get_series_categories";
    return "get_live_categories";
}

std::string_view itemsAction(std::string_view kind) {
    if (kind == "movie") return "get_vod_streams";
    if (kind == "series") return "get_series";
    return "get_live_streams";
}

std::string_view detailsAction(std::string_view kind) {
    return kind == "series" ? "get_series_info" : "get_vod_info";
}

std::string_view detailsParameter(std::string_view kind) {
    return kind == "series" ? "series_id" : "vod_id";
}

namespace {

// A text the fast reader refuses still gets the lenient reading of every other answer (a first
// value followed by noise), or the refusal of a bad answer.
template <class Text>
std::shared_ptr<const CatalogList> readAnswer(std::string_view kind, std::string_view folder,
                                              const Text& text) {
    try {
        return IngestCatalog(kind, folder, text);
    } catch (const Error&) {
        // If this reading fails too, DecodeAnswer's error goes to the caller.
        return catalogItems(kind, folder, Client::DecodeAnswer(std::string_view(text)));
    }
}

std::shared_ptr<const CatalogList> readAnswer(std::string_view kind, std::string_view folder,
                                              StreamedIngest& ingest) {
    try {
        return ingest.Finish();
    } catch (const Error&) {
        return catalogItems(kind, folder, Client::DecodeAnswer(ingest.Text().view()));
    }
}

}  // namespace

std::shared_ptr<const CatalogList> ReadCatalogAnswer(std::string_view kind, std::string_view folder,
                                                     std::string_view text) {
    return readAnswer(kind, folder, text);
}

std::shared_ptr<const CatalogList> ReadCatalogAnswer(std::string_view kind, std::string_view folder,
                                                     const LargeText& text) {
    return readAnswer(kind, folder, text);
}

// Two callers that miss at the same moment both ask the provider, and the later one to finish
// leaves its list in the cache. Lists are shared and constant, so a refresh swaps the pointer
// while earlier callers go on reading the list they hold.
std::shared_ptr<const ValueList> Session::Folders(const Context& context, std::string_view kind,
                                                  bool refresh) {
    if (!refresh) {
        std::shared_lock lock(mu);
        auto found = folders.find(kind);
        if (found != folders.end()) return found->second;
    }
    auto list = std::make_shared<const ValueList>(foldersOf(request(context, categoriesAction(kind))));
    std::unique_lock lock(mu);
    folders.insert_or_assign(std::string(kind), list);
    return list;
}

std::shared_ptr<const CatalogList> Session::Catalog(const Context& context, std::string_view kind,
                                                    std::string_view folder, bool refresh) {
    const std::string key = cacheKey(kind, folder);
    if (!refresh) {
        std::shared_lock lock(mu);
        auto found = catalog.find(key);
        if (found != catalog.end()) return found->second;
    }
    ValueMap params;
    if (!everyFolder(folder)) {
        CheckID(folder);
        params.emplace("category_id", std::string(folder));
    }
    // The listing keys are computed here, outside the lock, once for the life of the list; the
    // answer is read while it arrives.
    std::shared_ptr<const CatalogList> list;
    const std::uint64_t generation = callWithGeneration(
        context, itemsAction(kind), params,
        [&](const Context& attempt, const std::string& address, const std::string& agent) {
            StreamedIngest ingest(kind, folder);
            panel->ReceiveText(attempt, "GET", address, agent, {}, std::nullopt, true, ingest.Text(),
                               [&](std::size_t expected) { ingest.Arrived(expected); });
            list = readAnswer(kind, folder, ingest);
        });
    std::unique_lock lock(mu);
    // Emptied meanwhile (new routes, or the user's clearing): the caller gets its answer, the cache
    // does not.
    if (generation == cacheGeneration) catalog.insert_or_assign(key, list);
    return list;
}

// Looks only in lists already loaded and sends no request, so an empty result does not mean the
// provider lacks the title. The keys are ordered: from "movie:" the walk passes "movie:12" and
// "movie:all" and stops at the first key of another kind. The first list holding the ID wins.
std::optional<Media> Session::Find(std::string_view kind, std::string_view id) const {
    const std::string prefix = cacheKey(kind, "");
    std::shared_lock lock(mu);
    for (auto list = catalog.lower_bound(prefix); list != catalog.end() && list->first.starts_with(prefix);
         ++list) {
        if (auto index = list->second->indexOf(id)) return list->second->media(*index);
    }
    return std::nullopt;
}

Value Session::Metadata(const Context& context, std::string_view kind, std::string_view id) {
    CheckID(id);
    const std::string key = cacheKey(kind, id);
    {
        std::shared_lock lock(mu);
        auto found = metadata.find(key);
        if (found != metadata.end()) return found->second;
    }
    ValueMap params;
    params.emplace(std::string(detailsParameter(kind)), std::string(id));
    Value details;
    const std::uint64_t generation =
        requestWithGeneration(context, detailsAction(kind), params, [&](std::string_view text) {
            if (text.size() > kMaxDetailsBytes) throw Error(std::string(kDetailsTooLarge));
            details = Object(Client::DecodeAnswer(text));
        });
    // Taken out before locking, so that the write lock covers only the changes to the maps.
    std::string castLine = first(Object(details["info"]), {"cast", "actors"});
    std::unique_lock lock(mu);
    if (generation != cacheGeneration) return details;  // emptied meanwhile, as in Catalog
    // Evicting before the insertion keeps the new title from being a candidate itself and the
    // count from passing the limit.
    evictEarliestDetails(metadata, metadataAt);
    metadata.insert_or_assign(key, details);
    metadataAt.insert_or_assign(key, Clock::now());
    cast.insert_or_assign(key, std::move(castLine));
    return details;
}

std::uint64_t Session::CacheGeneration() const {
    std::shared_lock lock(mu);
    return cacheGeneration;
}

// Without `details` only the cast line changes. Replaced details keep their recorded time, so a
// replacement does not postpone their eviction.
void Session::ReplaceDetails(std::string_view kind, std::string_view id, std::optional<Value> details,
                             std::string castLine, std::uint64_t generation) {
    const std::string key = cacheKey(kind, id);
    std::unique_lock lock(mu);
    if (generation != cacheGeneration) return;
    // Only replaced, never added: the bound of the details stays with Metadata.
    if (auto held = metadata.find(key); details && held != metadata.end()) held->second = std::move(*details);
    cast.insert_or_assign(key, std::move(castLine));
}

// Stores a list of one title under the caller's key, replacing a list already there. Find reaches
// it only if the key starts with the title's kind and a colon.
void Session::Remember(std::string key, Media media) {
    auto list = MakeCatalogList(media.kind, {media});
    std::unique_lock lock(mu);
    catalog.insert_or_assign(std::move(key), std::move(list));
}

void Session::ClearCatalogue() {
    std::unique_lock lock(mu);
    emptyRouteCachesLocked();
}

// Details, times and cast lines go together under one lock, while folders and lists stay. Raising
// the generation makes Metadata and ReplaceDetails discard results begun before the clearing.
void Session::ClearDetails() {
    std::unique_lock lock(mu);
    metadata = {};
    cast = {};
    metadataAt = {};
    ++cacheGeneration;
}

// The visitor runs under the shared lock: it must not call session methods that lock `mu`
// themselves, and it should copy what it needs after the call.
void Session::EachDetails(std::string_view kind,
                          const std::function<void(std::string_view id, const Value& details)>& visit) const {
    std::shared_lock lock(mu);
    EachOfKind(metadata, kind, visit);
}

// Can visit titles that EachDetails no longer has, since eviction leaves their cast line. The
// visitor is bound by the same locking rule.
void Session::EachCastLine(
    std::string_view kind,
    const std::function<void(std::string_view id, const std::string& line)>& visit) const {
    std::shared_lock lock(mu);
    EachOfKind(cast, kind, visit);
}

}  // namespace vornex
