// Opening an item, the state reports that save resume points and launch the next episode, the next
// episode itself and seeking.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/app/player_access.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recovery_rules.hpp"
#include "core/playback/stream_probe.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

constexpr auto kSaveEvery = 5s;
// A restart lands on the key frame before its position.
constexpr std::chrono::milliseconds kPauseSlack = 5s;

bool isVideoOnDemand(std::string_view kind) {
    return kind == "movie" || kind == "series";
}

// The DVR's span while a live channel plays from it.
std::optional<DVR::Span> liveSpan(DVR* buffer, bool live) {
    if (!buffer || !live) return std::nullopt;
    const DVR::Span span = buffer->Range();
    if (!span.has) return std::nullopt;
    return span;
}

Value resumeQuestion(const Resume& point, const std::string& title) {
    return Value{{"resume", ToValue(point)}, {"title", title}};
}

Resume storedResume(const Preferences& prefs, const Media& item) {
    const auto stored = prefs.resumes.find(ResumeKey(item.kind, item.id));
    return stored == prefs.resumes.end() ? Resume{} : stored->second;
}

// The address to play, on a configuration refreshed first when it is due.
StreamAddress streamAddress(const Context& context, vornex::Session& session, std::string_view kind,
                            const std::string& id, const Media& item, const std::string& event) {
    if (const ConfigRefresh refresh = session.Refresh(context); refresh.error)
        std::rethrow_exception(refresh.error);
    if (kind == "replay") return session.ReplayURL(context, id, event);
    return session.PlayURL(kind, id, item.extension);
}

// Moves the periodic save's turn on; true when a save is due.
bool takeSaveTurn(Playback& playing, Clock::time_point now) {
    if (now - playing.SavedAt <= kSaveEvery) return false;
    playing.SavedAt = now;
    return true;
}

// Keeps what recovery needs of a report: the end's first moment, and the position and pause of the
// last report without an error.
void noteProgress(Playback& playing, const PlayerState& state, Clock::time_point now) {
    if (state.Ended && playing.EndedAt == Clock::time_point{}) playing.EndedAt = now;
    if (!state.Error) {
        playing.LastTime = state.Time;
        playing.LastPaused = state.Paused;
    }
}

// Whether the pause deferred by a restart is due now; it is then taken.
bool takeDeferredPause(Playback& playing, const PlayerState& state) {
    const bool due = playing.PauseAt && state.Playing && state.Time >= *playing.PauseAt - kPauseSlack.count();
    if (due) playing.PauseAt.reset();
    return due;
}

}  // namespace

Value App::play(const Context& context, const Value& args) {
    std::lock_guard held(operation);
    return openItem(context, args);
}

std::optional<Media> App::findPlayable(const Context& context, vornex::Session& session,
                                       std::string_view kind, std::string_view id,
                                       const vornex::Profile& profile) {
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

Playback App::itemToPlay(const Context& context, vornex::Session& session, const Value& args,
                         const vornex::Profile& profile) {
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

Value App::openItem(const Context& context, const Value& args) {
    const std::string kind = Text(args["kind"]);
    const std::string id = Text(args["id"]);
    const std::string answer = Text(args["resume"]);
    guard(kind);
    const OpenAccount open = currentProfile();
    vornex::Session& session = *open.session;
    Playback started = itemToPlay(context, session, args, open.profile);
    const Media& item = started.Item;

    const Resume point = storedResume(open.profile.prefs, item);
    const bool timeless = kind == "live" || kind == "replay";
    if (!timeless && answer.empty() && WorthResuming(point.position, point.length))
        return resumeQuestion(point, item.name);

    const std::string title = PlaybackTitle(kind, item.name);
    StreamAddress address = streamAddress(context, session, kind, id, item, Text(args["event"]));
    session.lifetime.Check();

    vornex::Player& video = PlayerOf(player);
    endPlayback();  // from here a failure leaves nothing playing, not the item the user left
    const std::int64_t position = answer == "yes" ? point.position : 0;
    session.lifetime.Check();

    if (kind == "live") address.address = throughDVR(session, address);
    video.Play(playRequest(address, kind, title, position, open.profile));

    started.Account = open.profile.id;
    started.Event = Text(args["event"]);
    Value playing{{"playing", true}, {"title", title}, {"id", item.id}, {"kind", kind}};
    const Media remembered = started.Parent.id.empty() ? item : started.Parent;
    makeCurrent(std::move(started), session);
    if (kind == "live" || isVideoOnDemand(kind)) rememberPlayed(open.profile.id, kind, remembered);
    return playing;
}

void App::rememberPlayed(const std::string& account, std::string_view kind, const Media& remembered) {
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

Value App::playerState(const Context&, const Value&) {
    PlayerState state = player ? player->State() : PlayerState{};
    placeInBuffer(state);
    Value report{{"state", ToValue(state)}};
    // Read before taking `mu`: the vault may be writing.
    const std::optional<std::string> autoNext = autoNextAccount(state);

    bool saveDue = false;
    bool pauseNow = false;
    {
        std::unique_lock lock(mu);
        if (!current) return report;
        const auto now = Clock::now();
        saveDue = takeSaveTurn(*current, now);
        noteProgress(*current, state, now);
        pauseNow = takeDeferredPause(*current, state);
        const int countdown = autoNextCountdown(autoNext, now);
        report.set("title", current->Item.name)
            .set("id", current->Item.id)
            .set("kind", current->Item.kind)
            .set("next", current->HasNext())
            .set("countdown", countdown);
    }
    if (pauseNow) player->Pause();
    if (saveDue) savePosition();
    return report;
}

void App::placeInBuffer(PlayerState& state) {
    const auto span = liveSpan(dvr.get(), playsLive());
    if (!span) return;
    // The page sees the position inside the buffer and the buffer's span.
    state.Time += dvr->Offset() - span->first;
    state.Length = span->last - span->first;
    state.Seekable = true;
}

std::optional<std::string> App::autoNextAccount(const PlayerState& state) {
    if (!state.Ended) return std::nullopt;
    std::optional<std::string> account;
    {
        std::shared_lock lock(mu);
        if (current && current->HasNext() && !nextStopped) account = current->Account;
    }
    if (!account) return std::nullopt;
    const auto stored = vault.Profile(*account);
    if (stored && !stored->prefs.autoNext.value_or(true)) return std::nullopt;
    return account;
}

int App::autoNextCountdown(const std::optional<std::string>& account, Clock::time_point now) {
    if (!account || current->Account != *account || !current->HasNext() || nextStopped) return -1;
    const int countdown = NextCountdown(now - current->EndedAt);
    if (countdown > 0) return countdown;
    nextStopped = true;
    tasks.Start([this, ended = playbackNumber] {
        try {
            next(Context::Background(), ended);
        } catch (const std::exception&) {
            // Not reported: the page sees the episode that plays, or the end.
        }
    });
    return countdown;
}

PlayRequest App::playRequest(const StreamAddress& address, std::string_view kind, std::string_view title,
                             std::int64_t position, const vornex::Profile& profile) {
    return PlayRequest{address.address,    address.agent, std::string(kind),
                       std::string(title), position,      profile.prefs.compatibility || softwarePolicy(),
                       bufferMS(profile)};
}

void App::makeCurrent(Playback started, const vornex::Session& session) {
    started.Route = activeBase(session.Snapshot());
    started.SavedAt = Clock::now();
    std::unique_lock lock(mu);
    current = std::move(started);
    ++playbackNumber;
    nextStopped = false;
}

bool App::stillPlaying(std::uint64_t number) {
    std::shared_lock lock(mu);
    return current && playbackNumber == number;
}

Value App::playerNext(const Context& context, const Value&) {
    return next(context);
}

Value App::next(const Context&, std::optional<std::uint64_t> after) {
    std::lock_guard held(operation);
    Playback following;
    {
        std::shared_lock lock(mu);
        const bool replaced = current && after && playbackNumber != *after;
        if (!current || !current->HasNext() || replaced) throw Error("Aucun épisode suivant.");
        following = *current;
    }
    const OpenAccount open = currentProfile();
    if (open.profile.id != following.Account) throw Error("Le compte a changé.");
    guard("series");
    const Media item = following.Queue[following.At + 1];
    const StreamAddress address = open.session->PlayURL("series", item.id, item.extension);
    savePosition();
    PlayerOf(player).Play(playRequest(address, "series", item.name, 0, open.profile));

    Playback started;
    started.Account = following.Account;
    started.Item = item;
    started.Parent = std::move(following.Parent);
    started.Queue = std::move(following.Queue);
    started.At = following.At + 1;
    makeCurrent(std::move(started), *open.session);
    return Value{{"title", item.name}, {"playing", true}};
}

Value App::playerSeek(const Context&, const Value& args) {
    seek(Num(args["time"]));
    return Value();
}

void App::seek(std::int64_t ms) {
    std::lock_guard held(operation);
    vornex::Player& video = PlayerOf(player);
    const auto span = liveSpan(dvr.get(), playsLive());
    if (!span) {
        video.SeekTo(std::max<std::int64_t>(0, ms));
        return;
    }
    // `ms` counts from the buffer's start, and never comes closer than 1 s to its newest moment.
    const std::int64_t target =
        span->first + std::max<std::int64_t>(0, std::min(ms, span->last - 1000 - span->first));
    const OpenAccount open = currentProfile();
    std::string title;
    {
        std::shared_lock lock(mu);
        if (current) title = current->Item.name;
    }
    const StreamAddress address{dvr->URL(Origin, target), open.session->Snapshot().agent};
    video.Play(playRequest(address, "live", title, 0, open.profile));
}

std::string App::throughDVR(vornex::Session& session, const StreamAddress& address) {
    const std::string& url = address.address;
    if (!dvr || !panel || Origin.empty() || url.size() <= 2 || !url.ends_with(".ts")) return url;
    try {
        dvr->Start(session.lifetime, panel->HTTP, url, address.agent, [this] { return reconnectInPlace(); });
    } catch (const std::exception& error) {
        // Bytes no player can show are told at once; any other buffer failure is no error: the
        // provider address plays.
        if (error.what() == kUnplayableStream) throw;
        return url;
    }
    return dvr->URL(Origin, dvr->LiveMoment());
}

bool App::playsLive() {
    std::shared_lock lock(mu);
    return current && current->Item.kind == "live";
}

}  // namespace vornex
