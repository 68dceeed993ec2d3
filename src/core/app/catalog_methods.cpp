// The catalogue methods of the page: folders with the user's choices, pages of a list, item lookup.
#include <algorithm>

#include "core/app/account_scope.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/listing.hpp"
#include "core/catalog/media_dto.hpp"
#include "core/catalog/variants.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {
namespace {

// An empty kind means live. The folder and catalogue methods and guardKindOrLive share this
// default, so the kind that is guarded is the kind that is answered.
std::string kindOrLive(const Value& args) {
    std::string kind = Text(args["kind"]);
    return kind.empty() ? "live" : kind;
}

// Ranks each folder by the position of its id in `order`. Ids in `order` that match no provided
// folder have no effect, so a saved order may outlive the folders it names.
ValueList orderedFolders(ValueList folders, const std::vector<std::string>& order) {
    if (order.empty()) return folders;
    auto rank = [&](const Value& folder) {
        auto position = std::find(order.begin(), order.end(), folder["id"].string());
        return position - order.begin();  // unlisted ones share the last rank
    };
    // The sort must be stable so that unlisted folders keep the provider's order. With order {b,
    // a} and folders a, c, d, b the ranks are 1, 2, 2, 0, which gives b, a, c, d.
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const Value& a, const Value& b) { return rank(a) < rank(b); });
    return folders;
}

std::set<std::string, std::less<>> hiddenCategories(const Preferences& prefs, std::string_view kind) {
    std::set<std::string, std::less<>> hidden;
    EachOfKind(prefs.hidden, kind, [&](std::string_view folder, bool isHidden) {
        // An entry can be present with the flag false, so its presence alone does not hide the
        // folder.
        if (isHidden) hidden.emplace(folder);
    });
    return hidden;
}

// The list a page is cut from: favourites and history come from the account, the rest from the
// provider through the session's cache.
std::shared_ptr<const CatalogList> sourceList(const Context& context, Session& session,
                                              const Profile& profile, std::string_view kind,
                                              const Value& args) {
    // The two reserved folder names are answered from the saved preferences without asking the
    // session, so `refresh` has no effect on them.
    const std::string folder = Text(args["folder"]);
    if (folder == "favorites") return MakeCatalogList(kind, favoritesOf(profile.prefs, kind));
    if (folder == "history") return MakeCatalogList(kind, historyOf(profile.prefs, kind));
    return session.Catalog(context, kind, folder, Flag(args["refresh"]));
}

// The page's own choices (search, filters, sort, the slice) and the account's hidden folders.
ListingRequest requestedListing(const Value& args, const std::string& kind, const Preferences& prefs) {
    ListingRequest request;
    request.kind = kind;
    request.query = norm(Text(args["query"]));
    request.actor = norm(Text(args["actor"]));
    request.year = Text(args["year"]);
    request.sort = Text(args["sort"]);
    request.offset = Num(args["offset"]);
    request.limit = Num(args["limit"]);
    request.hiddenCategories = hiddenCategories(prefs, kind);
    return request;
}

// What the session's cached details add: their years to a year filter, their cast lines to an
// actor's.
void addCachedDetails(Session& session, ListingRequest& request) {
    // Each walk through the session's cache is made only when its filter is set; a page without a
    // year or an actor copies nothing. The actor test reads the normalised name, so
    // requestedListing must have run before.
    if (!request.year.empty()) {
        session.EachDetails(request.kind, [&](std::string_view id, const Value& details) {
            request.detailsYears.emplace(
                id, first(Object(details["info"]), {"year", "release_date", "releasedate"}));
        });
    }
    if (!request.actor.empty()) {
        session.EachCastLine(request.kind, [&](std::string_view id, const std::string& line) {
            request.castLines.emplace(id, line);
        });
    }
}

// The page's answer: each group's first entry with every version of it.
Value pageAnswer(const OpenAccount& open, const ListingPage& page, bool actorPartial) {
    ValueList items;
    items.reserve(page.groups.size());
    for (const ListingGroup& group : page.groups) {
        Value object = mediaDTO(open, group.representative);
        ValueList versions;
        for (const Media& version : group.versions) versions.push_back(mediaDTO(open, version));
        object.set("versions", Value(std::move(versions)));
        items.push_back(std::move(object));
    }
    // The count and offset are those ListPage reports, not figures derived from the items built
    // here.
    return Value{{"items", Value(std::move(items))},
                 {"count", Value(static_cast<long long>(page.count))},
                 {"offset", Value(static_cast<long long>(page.offset))},
                 {"actor_partial", actorPartial}};
}

// The panel's filmography of `actor`, which widens the actor filter; left out when the panel fails.
void addFilmography(Services& app, const Context& context, const std::string& actor, const Profile& profile,
                    ListingRequest& request) {
    // An Error from the panel leaves discoverMatches as it was, so the actor filter then relies on
    // the cached cast lines alone.
    try {
        const Value answer =
            app.panel->PanelCall(context, "/api/client/experience/discover",
                                 Value{{"kind", request.kind}, {"actor", actor}, {"year", request.year}},
                                 profile.config.clientToken);
        // An answer whose `matches` is not a list is ignored in the same way as a failed call.
        if (answer["matches"].isList()) request.discoverMatches = answer["matches"].list();
    } catch (const ContextError&) {
        throw;  // an abandoned request stops here
    } catch (const Error&) {
    }
}

}  // namespace

void guardKind(Services& app, const Value& args) {
    guard(app, Text(args["kind"]));
}

// Has the signature App::Handle calls a table entry's guard with, and so runs before the handler.
void guardKindOrLive(Services& app, const Value& args) {
    guard(app, kindOrLive(args));
}

// Registers the cover as a side effect: the object names the path in the open account's artwork
// store, and the image itself is fetched only when that path is requested.
Value mediaDTO(const OpenAccount& open, const Media& media) {
    return MediaObject(media, open.profile.prefs,
                       open.scope->artwork.Register(media.cover, open.profile.agent));
}

// Looks in the session first, then in the favourites, then in the recent titles, so a title the
// user has saved is still found when the session does not hold it. Returns nullopt when none has
// it; detailsSheet turns that into the error the page shows.
std::optional<Media> find(vornex::Session& session, std::string_view kind, std::string_view id,
                          const Profile& profile) {
    if (auto found = session.Find(kind, id)) return found;
    if (auto favorite = profile.prefs.favorites.find(preferenceKey(kind, id));
        favorite != profile.prefs.favorites.end()) {
        // The kind is set from the lookup rather than taken from the saved entry, so the result
        // carries the kind that was asked for.
        Media copy = favorite->second;
        copy.kind = std::string(kind);
        return copy;
    }
    for (const Media& recent : profile.prefs.recents)
        if (recent.kind == kind && recent.id == id) return recent;
    return std::nullopt;
}

Value folders(Services& app, const Context& context, const Value& args) {
    const std::string kind = kindOrLive(args);
    const OpenAccount open = app.accounts.Open();
    const auto provided = open.session->Folders(context, kind, Flag(args["refresh"]));
    ValueList folders;
    folders.reserve(provided->size());
    for (const Value& folder : *provided) {
        // The session's folder is read as const, so the user's flag goes on a copy. Hidden folders
        // stay in the answer, marked, whereas catalog passes them to the listing as
        // hiddenCategories.
        Value copy = folder;
        copy.set("hidden", FolderHidden(open.profile.prefs, kind, Text(folder["id"])));
        folders.push_back(std::move(copy));
    }
    auto order = open.profile.prefs.folderOrder.find(kind);
    if (order != open.profile.prefs.folderOrder.end())
        folders = orderedFolders(std::move(folders), order->second);
    return Value(std::move(folders));
}

// Gathers everything into one ListingRequest before ListPage runs: the page's choices, the panel's
// filmography, the account's corrections and the cached details. Whatever should influence
// filtering or sorting has to be in the request by then.
Value catalog(Services& app, const Context& context, const Value& args) {
    const std::string kind = kindOrLive(args);
    guard(app, kind);
    const OpenAccount open = app.accounts.Open();
    // Read before the panel is asked, so a list that cannot be loaded fails without that extra
    // call.
    const auto source = sourceList(context, *open.session, open.profile, kind, args);
    ListingRequest request = requestedListing(args, kind, open.profile.prefs);
    // The test uses the normalised name but the panel gets the text as typed; a name that
    // normalises to nothing counts as no filter and makes no call.
    if (!request.actor.empty()) addFilmography(app, context, Text(args["actor"]), open.profile, request);
    open.scope->EachCorrection(request.kind, [&](std::string_view id, const Value& correction) {
        request.corrections.emplace(id, correction);
    });
    addCachedDetails(*open.session, request);
    // Any actor filter marks the answer partial, even when the filmography was found, because cast
    // lines exist only for titles whose details the session has cached.
    return pageAnswer(open, ListPage(*source, request), !request.actor.empty());
}

}  // namespace vornex::methods
