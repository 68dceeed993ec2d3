// Handing a title to an external player, or exporting it as a playlist. Each method holds
// `operation` throughout, so it never interleaves with a play or a stop.
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/playback/external_playlist.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/store/atomic_file.hpp"

namespace vornex {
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

}  // namespace

// Without a host callback the list holds just the default player, which checkExternalPlayer
// accepts without consulting any list.
Value App::externalPlayers(const Context&, const Value&) {
    if (ExternalPlayers) return ExternalPlayers();
    return Value(
        ValueList{Value{{"id", std::string(kDefaultPlayer)}, {"name", std::string(kDefaultPlayerName)}}});
}

// The player is checked first, so an unknown one is refused before any address is built and while
// the internal playback still runs.
Value App::externalOpen(const Context& context, const Value& args) {
    std::lock_guard held(operation);
    const std::string player = Text(args["player"]);
    checkExternalPlayer(player);
    return handOver(player, externalPlaylist(context, args, false));
}

// Rewrites what is playing as ordinary arguments, then follows the same path as externalOpen. The
// playlist is built before handOver ends the playback, because its position is read from the
// internal player.
Value App::externalCurrent(const Context& context, const Value& args) {
    std::lock_guard held(operation);
    const Value playing = currentAsArguments(args, currentProfile().profile.id);
    const std::string player = Text(playing["player"]);
    checkExternalPlayer(player);
    return handOver(player, externalPlaylist(context, playing, true));
}

// Only returns the text: no file is written and the internal playback is not ended.
Value App::externalExport(const Context& context, const Value& args) {
    std::lock_guard held(operation);
    const ExternalPlaylist playlist = externalPlaylist(context, args, false);
    return Value{{"playlist", playlist.text}, {"title", playlist.title}};
}

Value App::externalExportCurrent(const Context& context, const Value& args) {
    std::lock_guard held(operation);
    const Value playing = currentAsArguments(args, currentProfile().profile.id);
    const ExternalPlaylist playlist = externalPlaylist(context, playing, true);
    return Value{{"playlist", playlist.text}, {"title", playlist.title}};
}

// Gives the current playback the argument shape externalPlaylist reads. A playback of another
// account counts as none. The shared lock covers just the reading of `current` and is released on
// return.
Value App::currentAsArguments(const Value& args, const std::string& account) {
    std::shared_lock lock(mu);
    if (!current || current->Account != account) throw Error(std::string(kStartFirst));
    Value playing{{"kind", current->Item.kind},
                  {"id", current->Item.id},
                  {"event", current->Event},
                  {"player", args["player"]}};
    // With the parent known, say series "77" and episode "501", the episode is searched in the
    // details of series 77. Without it, externalPlaylist looks the episode up directly by its own
    // id.
    if (current->Item.kind == "series" && !current->Parent.id.empty())
        playing.set("series_id", current->Parent.id);
    return playing;
}

void App::checkExternalPlayer(const std::string& player) {
    if (player.empty() || player == kDefaultPlayer) return;
    // A named player needs both callbacks: one to prove that it is installed, the other to launch
    // it by name. An answer that is not a list counts as no player installed.
    if (ExternalPlayers && ExternalPlay) {
        const Value installed = ExternalPlayers();
        if (installed.isList())
            for (const Value& entry : installed.list())
                if (Text(Object(entry)["id"]) == player) return;
    }
    throw Error(std::string(kPlayerNotInstalled));
}

// Shared by the four open and export methods. `current` tells where the position comes from: the
// internal player when true, the stored resume point when false.
App::ExternalPlaylist App::externalPlaylist(const Context& context, const Value& args, bool current) {
    const OpenAccount open = currentProfile();
    vornex::Session& session = *open.session;
    const Preferences& prefs = open.profile.prefs;
    const std::string kind = Text(args["kind"]);
    const std::string id = Text(args["id"]);
    guard(kind);

    std::optional<Media> item;
    if (kind == "series" && !args["series_id"].isNull()) {
        const auto series = find(session, "series", Text(args["series_id"]), open.profile);
        // The series' own folders are tested before its details are requested, so a hidden series
        // costs no request.
        if (!series || anyHidden(prefs, *series, "series")) throw Error(std::string(kSeriesUnavailable));
        item = episodeOf(session.Metadata(context, "series", series->id), *series, id);
    } else {
        item = find(session, kind, id, open.profile);
    }
    // A missing title and a hidden one give the same message.
    if (!item || anyHidden(prefs, *item, item->kind)) throw Error(std::string(kContentUnavailable));

    const StreamAddress address = kind == "replay" ? session.ReplayURL(context, item->id, Text(args["event"]))
                                                   : session.PlayURL(kind, item->id, item->extension);
    // A channel always starts at the live moment; a hand-over where the internal player is.
    std::int64_t position = 0;
    // With a film stored at position 900 and playing at 1200, the methods for the current title
    // write 1200 and the others 900. Without a player or a stored point the position stays 0.
    if (kind != "live" && current) {
        position = player ? player->State().Time : 0;
    } else if (kind != "live") {
        const auto stored = prefs.resumes.find(ResumeKey(item->kind, item->id));
        if (stored != prefs.resumes.end()) position = stored->second.position;
    }
    // The same one-line title goes into the playlist text and into the export answers, so the two
    // cannot differ.
    const std::string title = OneLine(item->name);
    return {ExternalPlaylistText(title, address.agent, address.address, position), title};
}

// Callers hold `operation` and pass a finished playlist, so a title that cannot be resolved never
// stops the internal playback.
Value App::handOver(const std::string& player, const ExternalPlaylist& playlist) {
    // Checked before the internal playback ends: with nothing to hand over to, it goes on.
    if (!ExternalPlay && !External) throw Error(std::string(kNoExternalPlayer));
    endPlayback();
    // One fixed name beside the vault's file: each hand-over replaces the previous playlist, and
    // cleanupExternal knows what to remove.
    const std::filesystem::path path = vault.path().parent_path() / kExternalPlaylistFile;
    // Private and replaced whole: the addresses inside carry the account's credentials.
    ReplaceFile(path, playlist.text);
    // External takes no player name. It is reached only with an empty or default player, as
    // checkExternalPlayer refuses other names when ExternalPlay is absent.
    if (ExternalPlay)
        ExternalPlay(player, path.string());
    else
        External(path.string());
    return Value{{"opened", true}};
}

// Removes the playlist left by the last hand-over. The error_code overload reports a failed
// removal without throwing, and a file that does not exist is not an error.
void App::cleanupExternal() {
    std::error_code ignored;
    std::filesystem::remove(vault.path().parent_path() / kExternalPlaylistFile, ignored);
}

}  // namespace vornex
