// Handing a title to an external player, or exporting it as a playlist. Each method holds
// `operation` throughout, so it never interleaves with a play or a stop.
#include <filesystem>
#include <optional>

#include "core/app/host_services.hpp"
#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/base/errors.hpp"
#include "core/playback/external_playlist.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/store/atomic_file.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kStartFirst = "Lancez d’abord un contenu.";
constexpr std::string_view kSeriesUnavailable = "Série indisponible.";
constexpr std::string_view kContentUnavailable = "Contenu indisponible.";
constexpr std::string_view kNoExternalPlayer = "Lecteur externe non disponible.";

// One hidden folder is enough: an item in folders "12" and "40" is refused when only "40" is
// hidden. An item without folders is never hidden by this test.
bool anyHidden(const Preferences& prefs, const Media& item, std::string_view kind) {
    for (const std::string& category : item.categories)
        if (FolderHidden(prefs, kind, category)) return true;
    return false;
}

// The episode `id` among the seasons of a series' details, with the series' folders.
std::optional<Media> episodeOf(const Value& details, const Media& series, const std::string& id) {
    for (const auto& [season, episodes] : Object(details["episodes"]).map()) {
        // A season whose value is not a list is skipped, and the search goes on with the next one.
        if (!episodes.isList()) continue;
        for (const Value& listed : episodes.list()) {
            const Value& episode = Object(listed);
            if (Text(episode["id"]) != id) continue;
            Media item;
            item.kind = "series";
            item.id = id;
            item.name = Text(episode["title"]);
            item.extension = Text(episode["container_extension"]);
            // The episode takes the series' folders, since externalPlaylist runs its hidden-folder
            // test on the returned item as well.
            item.categories = series.categories;
            return item;
        }
    }
    return std::nullopt;
}

struct ExternalPlaylist {
    std::string text;
    std::string title;
};

// The arguments of an external method for what plays now; throws when the open account plays
// nothing.
Value currentAsArguments(Services& app, const Value& args, const std::string& account) {
    const std::optional<Playback> current = app.playing.Current();
    if (!current || current->Account != account) throw Error(std::string(kStartFirst));
    Value playing{{"kind", current->Item.kind},
                  {"id", current->Item.id},
                  {"event", current->Event},
                  {"player", args["player"]}};
    if (current->Item.kind == "series" && !current->Parent.id.empty())
        playing.set("series_id", current->Parent.id);
    return playing;
}

// Refuses a player the host does not offer.
void checkExternalPlayer(Services& app, const std::string& player) {
    if (player.empty() || player == kDefaultPlayer) return;
    if (app.host.ExternalPlayers && app.host.ExternalPlay) {
        const Value installed = app.host.ExternalPlayers();
        if (installed.isList())
            for (const Value& entry : installed.list())
                if (Text(Object(entry)["id"]) == player) return;
    }
    throw Error(std::string(kPlayerNotInstalled));
}

// The playlist of the item the arguments name; `fromPlayer` starts it where the player is.
ExternalPlaylist externalPlaylist(Services& app, const Context& context, const Value& args, bool fromPlayer) {
    const OpenAccount open = app.accounts.Open();
    vornex::Session& session = *open.session;
    const Preferences& prefs = open.profile.prefs;
    const std::string kind = Text(args["kind"]);
    const std::string id = Text(args["id"]);
    guard(app, kind);

    std::optional<Media> item;
    if (kind == "series" && !args["series_id"].isNull()) {
        const auto series = find(session, "series", Text(args["series_id"]), open.profile);
        if (!series || anyHidden(prefs, *series, "series")) throw Error(std::string(kSeriesUnavailable));
        item = episodeOf(session.Metadata(context, "series", series->id), *series, id);
    } else {
        item = find(session, kind, id, open.profile);
    }
    if (!item || anyHidden(prefs, *item, item->kind)) throw Error(std::string(kContentUnavailable));

    const StreamAddress address = streamOf(context, session, *item, Text(args["event"]));
    // A channel always starts at the live moment; a hand-over where the internal player is.
    std::int64_t position = 0;
    if (kind != "live" && fromPlayer) {
        Player* player = app.playing.PlayerIfAny();
        position = player ? player->State().Time : 0;
    } else if (kind != "live") {
        const auto stored = prefs.resumes.find(ResumeKey(item->kind, item->id));
        if (stored != prefs.resumes.end()) position = stored->second.position;
    }
    const std::string title = OneLine(item->name);
    return {ExternalPlaylistText(title, address.agent, address.address, position), title};
}

// Ends the internal playback and opens the playlist with `player`.
Value handOver(Services& app, const std::string& player, const ExternalPlaylist& playlist) {
    // Checked before the internal playback ends: with nothing to hand over to, it goes on.
    if (!app.host.ExternalPlay && !app.host.External) throw Error(std::string(kNoExternalPlayer));
    app.playing.End();
    const std::filesystem::path path = app.vault.path().parent_path() / kExternalPlaylistFile;
    // Private and replaced whole: the addresses inside carry the account's credentials.
    ReplaceFile(path, playlist.text);
    if (app.host.ExternalPlay)
        app.host.ExternalPlay(player, path.string());
    else
        app.host.External(path.string());
    return Value{{"opened", true}};
}

}  // namespace

Value externalPlayers(Services& app, const Context&, const Value&) {
    if (app.host.ExternalPlayers) return app.host.ExternalPlayers();
    return Value(
        ValueList{Value{{"id", std::string(kDefaultPlayer)}, {"name", std::string(kDefaultPlayerName)}}});
}

Value externalOpen(Services& app, const Context& context, const Value& args) {
    const auto held = app.playing.Transition();
    const std::string player = Text(args["player"]);
    checkExternalPlayer(app, player);
    return handOver(app, player, externalPlaylist(app, context, args, false));
}

Value externalCurrent(Services& app, const Context& context, const Value& args) {
    const auto held = app.playing.Transition();
    const Value playing = currentAsArguments(app, args, app.accounts.Open().profile.id);
    const std::string player = Text(playing["player"]);
    checkExternalPlayer(app, player);
    return handOver(app, player, externalPlaylist(app, context, playing, true));
}

Value externalExport(Services& app, const Context& context, const Value& args) {
    const auto held = app.playing.Transition();
    checkExternalPlayer(app, Text(args["player"]));
    const ExternalPlaylist playlist = externalPlaylist(app, context, args, false);
    return Value{{"playlist", playlist.text}, {"title", playlist.title}};
}

Value externalExportCurrent(Services& app, const Context& context, const Value& args) {
    const auto held = app.playing.Transition();
    const Value playing = currentAsArguments(app, args, app.accounts.Open().profile.id);
    checkExternalPlayer(app, Text(playing["player"]));
    const ExternalPlaylist playlist = externalPlaylist(app, context, playing, true);
    return Value{{"playlist", playlist.text}, {"title", playlist.title}};
}

}  // namespace vornex::methods
