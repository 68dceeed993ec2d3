// Opening an item, the page's poll that saves resume points and launches the next episode, the
// next episode itself and seeking.
#include <algorithm>

#include "core/app/account_scope.hpp"
#include "core/app/background_tasks.hpp"
#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recovery_rules.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

bool isVideoOnDemand(std::string_view kind) {
    return kind == "movie" || kind == "series";
}

// Sent in place of playback. The page repeats the request with `resume` filled in: "yes" starts at
// the stored point, another non-empty answer starts at 0.
Value resumeQuestion(const Resume& point, const std::string& title) {
    return Value{{"resume", ToValue(point)}, {"title", title}};
}

Resume storedResume(const Preferences& prefs, const Media& item) {
    const auto stored = prefs.resumes.find(ResumeKey(item.kind, item.id));
    return stored == prefs.resumes.end() ? Resume{} : stored->second;
}

// The item play asks for: find, and for a replay also the channel in the live lists, the whole
// live list fetched when none holds it.
std::optional<Media> findPlayable(const Context& context, vornex::Session& session, std::string_view kind,
                                  std::string_view id, const Profile& profile) {
    if (auto item = find(session, kind, id, profile)) return item;
    if (kind != "replay") return std::nullopt;
    // A replay offered by the day's programmes or the guide is a channel of the live lists.
    std::optional<Media> channel = find(session, "live", id, profile);
    if (!channel) {
        const auto channels = session.Catalog(context, "live", "all", false);
        if (const auto index = channels->indexOf(id)) channel = channels->media(*index);
    }
    if (channel) channel->kind = "replay";
    return channel;
}

// The item the arguments of play name, as a playback not started yet: with the episode queue for
// an episode of a known series. Throws when it is missing or in a folder the account hides.
Playback itemToPlay(const Context& context, vornex::Session& session, const Value& args,
                    const Profile& profile) {
    const std::string kind = Text(args["kind"]);
    const std::string id = Text(args["id"]);
    const std::string seriesID = Text(args["series_id"]);
    Playback chosen;
    if (kind == "series" && !seriesID.empty()) {
        const auto series = find(session, "series", seriesID, profile);
        if (!series) throw Error("Série introuvable.");
        EpisodeQueue episodes =
            BuildEpisodeQueue(session.Metadata(context, "series", series->id), *series, id);
        if (!episodes.found) throw Error("Contenu introuvable. Actualisez ce dossier.");
        chosen.Item = episodes.episodes[episodes.at];
        chosen.Parent = *series;
        chosen.Queue = std::move(episodes.episodes);
        chosen.At = episodes.at;
    } else if (auto item = findPlayable(context, session, kind, id, profile)) {
        chosen.Item = std::move(*item);
    } else {
        throw Error("Contenu introuvable. Actualisez ce dossier.");
    }
    for (const std::string& category : chosen.Item.categories)
        if (FolderHidden(profile.prefs, chosen.Item.kind, category)) throw Error("Dossier masqué.");
    return chosen;
}

// Keeps a played channel as the account's last one, anything else in its history; failures are
// ignored.
void rememberPlayed(Book& vault, const std::string& account, std::string_view kind, const Media& remembered) {
    try {
        vault.Change(Prefs(account, [&](Preferences& changed) {
            if (kind == "live")
                changed.lastChannel = remembered;
            else
                changed.recents = WithRecent(changed.recents, remembered);
        }));
    } catch (const std::exception&) {
        // Playback goes on without the history.
    }
}

}  // namespace

StreamAddress streamOf(const Context& context, vornex::Session& session, const Media& item,
                       const std::string& event, std::int64_t at) {
    if (item.kind == "replay") return session.ReplayURL(context, item.id, event, at);
    return session.PlayURL(item.kind, item.id, item.extension);
}

PlayRequest playRequest(const OpenAccount& open, const StreamAddress& address, std::string_view kind,
                        std::string_view title, std::int64_t position) {
    const Value policy = open.scope->Policy();
    return PlayRequest{address.address,
                       address.agent,
                       std::string(kind),
                       std::string(title),
                       position,
                       open.profile.prefs.compatibility || PolicyForcesSoftware(policy),
                       ChooseBufferMS(open.profile.prefs.bufferMS, policy)};
}

Value play(Services& app, const Context& context, const Value& args) {
    const auto held = app.playing.Transition();
    return openItem(app, context, args);
}

Value openItem(Services& app, const Context& context, const Value& args) {
    const std::string kind = Text(args["kind"]);
    const std::string answer = Text(args["resume"]);
    const std::string event = Text(args["event"]);
    guard(app, kind);
    const OpenAccount open = app.accounts.Open();
    vornex::Session& session = *open.session;
    Playback started = itemToPlay(context, session, args, open.profile);
    const Media& item = started.Item;

    const Resume point = storedResume(open.profile.prefs, item);
    const bool timeless = kind == "live" || kind == "replay";
    if (!timeless && answer.empty() && WorthResuming(point.position, point.length))
        return resumeQuestion(point, item.name);

    const std::string title = PlaybackTitle(kind, item.name);
    // On a configuration refreshed first when it is due.
    if (const ConfigRefresh refresh = session.Refresh(context); refresh.error)
        std::rethrow_exception(refresh.error);
    // A replay opens at a moment of its programme (the page's seeking: the stream cannot seek).
    StreamAddress address = streamOf(context, session, item, event, kind == "replay" ? Num(args["at"]) : 0);
    session.lifetime.Check();

    Player& video = app.playing.Video();
    app.playing.End();  // from here a failure leaves nothing playing, not the item the user left
    const std::int64_t position = answer == "yes" ? point.position : 0;
    session.lifetime.Check();

    if (kind == "live") address.address = app.playing.ThroughBuffer(session, address);
    video.Play(playRequest(open, address, kind, title, position));

    started.Account = open.profile.id;
    started.Event = event;
    started.EventFrom = address.from;
    Value playing{{"playing", true}, {"title", title}, {"id", item.id}, {"kind", kind}};
    // Where the replay starts, in seconds into its programme: the page counts its position from it.
    if (kind == "replay") playing.set("at", address.from);
    const Media remembered = started.Parent.id.empty() ? item : started.Parent;
    app.playing.Start(std::move(started), session);
    if (kind == "live" || isVideoOnDemand(kind)) rememberPlayed(app.vault, open.profile.id, kind, remembered);
    return playing;
}

Value playerState(Services& app, const Context&, const Value&) {
    NowPlaying::Poll poll = app.playing.Report();
    if (poll.launchNext) {
        app.tasks.Start([&app, ended = *poll.launchNext] {
            try {
                nextEpisode(app, Context::Background(), ended);
            } catch (const std::exception&) {
                // Not reported: the page sees the episode that plays, or the end.
            }
        });
    }
    return std::move(poll.report);
}

Value playerNext(Services& app, const Context& context, const Value&) {
    return nextEpisode(app, context, std::nullopt);
}

Value nextEpisode(Services& app, const Context&, std::optional<std::uint64_t> after) {
    const auto held = app.playing.Transition();
    std::optional<Playback> following = after ? app.playing.CurrentIf(*after) : app.playing.Current();
    if (!following || !following->HasNext()) throw Error("Aucun épisode suivant.");
    const OpenAccount open = app.accounts.Open();
    if (open.profile.id != following->Account) throw Error("Le compte a changé.");
    guard(app, "series");
    const Media item = following->Queue[following->At + 1];
    const StreamAddress address = open.session->PlayURL("series", item.id, item.extension);
    app.playing.SavePosition();
    app.playing.Video().Play(playRequest(open, address, "series", item.name, 0));

    Playback started;
    started.Account = following->Account;
    started.Item = item;
    started.Parent = std::move(following->Parent);
    started.Queue = std::move(following->Queue);
    started.At = following->At + 1;
    app.playing.Start(std::move(started), *open.session);
    return Value{{"title", item.name}, {"playing", true}};
}

Value playerSeek(Services& app, const Context&, const Value& args) {
    const std::int64_t ms = Num(args["time"]);
    const auto held = app.playing.Transition();
    Player& video = app.playing.Video();
    const auto span = app.playing.LiveSpan();
    if (!span) {
        video.SeekTo(std::max<std::int64_t>(0, ms));
        return Value();
    }
    // `ms` counts from the buffer's start, and never comes closer than 1 s to its newest moment.
    const std::int64_t target =
        span->first + std::max<std::int64_t>(0, std::min(ms, span->last - 1000 - span->first));
    const OpenAccount open = app.accounts.Open();
    const std::optional<Playback> playing = app.playing.Current();
    const std::string title = playing ? playing->Item.name : std::string();
    const StreamAddress address{app.playing.BufferURL(target), open.session->Snapshot().agent};
    video.Play(playRequest(open, address, "live", title, 0));
    return Value();
}

}  // namespace vornex::methods
