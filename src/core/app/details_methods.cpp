// The details of movies and series: the details sheet, a series' episodes, and the trailer.
#include "core/app/account_scope.hpp"
#include "core/app/host_services.hpp"
#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/app/trailer_target.hpp"
#include "core/base/errors.hpp"
#include "core/base/settings.hpp"
#include "core/catalog/details.hpp"
#include "core/catalog/trailer.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kTitleNotFound = "Titre introuvable. Actualisez le dossier.";
constexpr std::string_view kTrailerTitle = "Bande-annonce";
constexpr std::string_view kMetadataRoute = "/api/client/experience/metadata";

}  // namespace

// Builds a title's sheet from three sources: the catalogue item, the provider's details and the
// panel's title data. The item is required, while an Error from either of the others is tolerated.
// Storing the merged details and cast line in the session is as much its purpose as the returned
// sheet: the actor index calls it for that alone, from its own threads.
Value detailsSheet(Services& app, const Context& context, std::string_view kind, std::string_view id) {
    guard(app, kind);
    const OpenAccount open = app.accounts.Open();
    vornex::Session& session = *open.session;
    const std::optional<Media> item = find(session, kind, id, open.profile);
    if (!item) throw Error(std::string(kTitleNotFound));

    // Read first: details fetched after the caches were emptied must not be stored back over them.
    const std::uint64_t generation = session.CacheGeneration();
    // Stays empty when the provider fails, which is told apart below from details that arrived but
    // hold little.
    std::optional<Value> details;
    try {
        details = session.Metadata(context, kind, id);
    } catch (const ContextError&) {
        throw;  // an abandoned request stops here
    } catch (const Error&) {
        // The sheet still shows what the catalogue item and the panel give.
    }
    // Starts as an empty map after a failure, so the panel's data has something to merge into.
    Value info = details ? Object((*details)["info"]) : Value::EmptyMap();
    try {
        MergePanelTitle(info, app.panel->PanelCall(context, kMetadataRoute,
                                                   Value{{"kind", std::string(kind)},
                                                         {"id", std::string(id)},
                                                         {"title", item->name},
                                                         {"year", item->year}},
                                                   open.profile.config.clientToken));
    } catch (const ContextError&) {
        throw;
    } catch (const Error&) {
        // Without the panel the provider's details stand alone.
    }

    const bool fromProvider = details.has_value();
    Value merged = fromProvider ? std::move(*details) : Value::EmptyMap();
    merged.set("info", info);
    // Worked out here because the next call may move `merged` away; `info` was copied into it and
    // stays usable for the cast line and the sheet.
    const bool hasTrailer = !trailerValue(info, merged).empty();
    // The cast line is the one the sheet shows, so a provider that only fills `actors` keeps it.
    session.ReplaceDetails(kind, id, fromProvider ? std::optional<Value>(std::move(merged)) : std::nullopt,
                           first(info, {"cast", "actors"}), generation);

    Value sheet = mediaDTO(open, *item);
    // Image addresses found in the details are replaced by local paths through the same store and
    // agent as the cover.
    FillDetailsSheet(sheet, info, hasTrailer, [&](std::string_view address) {
        return open.scope->artwork.Register(address, open.profile.agent);
    });
    return sheet;
}

Value metadata(Services& app, const Context& context, const Value& args) {
    return detailsSheet(app, context, Text(args["kind"]), Text(args["id"]));
}

Value episodes(Services& app, const Context& context, const Value& args) {
    guard(app, "series");
    const OpenAccount open = app.accounts.Open();
    // Unlike in detailsSheet, a provider failure reaches the caller here, and the panel is not
    // consulted.
    const Value details = open.session->Metadata(context, "series", Text(args["id"]));
    return Value{{"episodes", Value(EpisodeList(details))}, {"info", Object(details["info"])}};
}

Value trailer(Services& app, const Context& context, const Value& args) {
    const std::string kind = Text(args["kind"]);
    // Held until the method returns, so that ending the old playback and starting the trailer form
    // one transition. It is taken before the account is opened, as the lock order in app.hpp asks.
    const auto held = app.playing.Transition();
    const OpenAccount open = app.accounts.Open();
    const Value details = open.session->Metadata(context, kind, Text(args["id"]));
    // Resolved before End, so an exception while loading the details or choosing the target leaves
    // the current playback untouched.
    const TrailerTarget target =
        trailerTarget(trailerValue(Object(details["info"]), details), LoadSettings().trailerURL);

    app.playing.End();

    // A media file plays in the app's own player; any other address goes to the host's External
    // when there is one, and otherwise back to the page as `url`.
    if (target.mediaFile) {
        Player& video = app.playing.Video();
        PlayRequest request;
        request.URL = target.address;
        request.Agent = open.session->Snapshot().agent;
        request.Kind = "trailer";
        request.Title = std::string(kTrailerTitle);
        // Comes before the playback is recorded: if Play throws, Start is not reached and no
        // trailer is noted as playing.
        video.Play(request);
        Playback started;
        started.Account = open.profile.id;
        started.Item.kind = "trailer";
        started.Item.name = std::string(kTrailerTitle);
        app.playing.Start(std::move(started), *open.session);
        return Value{{"playing", true}, {"title", std::string(kTrailerTitle)}};
    }
    if (app.host.External) {
        app.host.External(target.address);
        return Value{{"external", true}};
    }
    return Value{{"url", target.address}};
}

}  // namespace vornex::methods
