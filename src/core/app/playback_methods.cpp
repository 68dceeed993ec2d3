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

// The item asked for, with the episode queue when it is an episode of a known series.
struct Opened {
    Media item;
    Media parent;
    std::vector<Media> queue;
    std::size_t at = 0;
};

// The timeshift buffer's span while a live channel plays from it.
std::optional<DVR::Span> liveSpan(DVR* buffer, bool live) {
    if (!buffer || !live) return std::nullopt;
    const DVR::Span span = buffer->Range();
    if (!span.has) return std::nullopt;
    return span;
}

Value resumeQuestion(const Resume& point, const std::string& title) {
    return Value{{"resume", ToValue(point)}, {"title", title}};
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

Value App::openItem(const Context& context, const Value& args) {
    const std::string kind = Text(args["kind"]);
    const std::string id = Text(args["id"]);
    const std::string answer = Text(args["resume"]);
    guard(kind);
    const OpenAccount open = currentProfile();
    vornex::Session& session = *open.session;
    const Preferences& prefs = open.profile.prefs;

    Opened opened;
    const std::string seriesID = Text(args["series_id"]);
    if (kind == "series" && !seriesID.empty()) {
        const auto series = find(session, "series", seriesID, open.profile);
        if (!series) throw Error("Série introuvable.");
        EpisodeQueue episodes =
            BuildEpisodeQueue(session.Metadata(context, "series", series->id), *series, id);
        if (!episodes.found) throw Error("Contenu introuvable. Actualisez ce dossier.");
        opened = {episodes.episodes[episodes.at], *series, std::move(episodes.episodes), episodes.at};
    } else if (auto item = findPlayable(context, session, kind, id, open.profile)) {
        opened.item = std::move(*item);
    } else {
        throw Error("Contenu introuvable. Actualisez ce dossier.");
    }
    const Media& item = opened.item;
    for (const std::string& category : item.categories)
        if (FolderHidden(prefs, item.kind, category)) throw Error("Dossier masqué.");

    Resume point;
    if (auto stored = prefs.resumes.find(ResumeKey(item.kind, item.id)); stored != prefs.resumes.end())
        point = stored->second;
    const bool timeless = kind == "live" || kind == "replay";
    if (!timeless && answer.empty() && WorthResuming(point.position, point.length))
        return resumeQuestion(point, item.name);

    if (const ConfigRefresh refresh = session.Refresh(context); refresh.error)
        std::rethrow_exception(refresh.error);
    const std::string title = PlaybackTitle(kind, item.name);
    StreamAddress address;
    if (kind == "replay") {
        address = session.ReplayURL(context, id, Text(args["event"]));
    } else {
        address = session.PlayURL(kind, id, item.extension);
    }
    session.lifetime.Check();

    vornex::Player& video = PlayerOf(player);
    endPlayback();  // from here a failure leaves nothing playing, not the item the user left
    const std::int64_t position = answer == "yes" ? point.position : 0;
    session.lifetime.Check();

    if (kind == "live") address.address = throughDVR(session, address);
    video.Play(playRequest(address, kind, title, position, open.profile));

    Playback started;
    started.Profile = open.profile.id;
    started.Item = item;
    started.Parent = opened.parent;
    started.Queue = std::move(opened.queue);
    started.At = opened.at;
    started.Event = Text(args["event"]);
    makeCurrent(std::move(started), session);

    if (kind == "live" || isVideoOnDemand(kind)) {
        const Media remembered = opened.parent.id.empty() ? item : opened.parent;
        try {
            vault.Change(Prefs(open.profile.id, [&](Preferences& changed) {
                if (kind == "live")
                    changed.lastChannel = remembered;
                else
                    changed.recents = WithRecent(changed.recents, remembered);
            }));
        } catch (const std::exception&) {
            // Playback goes on without the history.
        }
    }
    return Value{{"playing", true}, {"title", title}, {"id", item.id}, {"kind", kind}};
}

Value App::playerState(const Context&, const Value&) {
    PlayerState state = player ? player->State() : PlayerState{};
    if (const auto span = liveSpan(dvr.get(), playsLive())) {
        // The page sees the position inside the buffer and the buffer's span.
        state.Time += dvr->Offset() - span->first;
        state.Length = span->last - span->first;
        state.Seekable = true;
    }
    Value report{{"state", ToValue(state)}};
    // The account's auto-next choice is read before taking `mu`: the vault may be writing.
    std::optional<std::string> account;
    if (state.Ended) {
        std::shared_lock lock(mu);
        if (current && current->HasNext() && !nextStopped) account = current->Profile;
    }
    bool autoNext = false;
    if (account) {
        const auto stored = vault.Profile(*account);
        autoNext = !stored || stored->prefs.autoNext.value_or(true);
    }

    bool due = false;
    bool pauseNow = false;
    {
        std::unique_lock lock(mu);
        if (!current) return report;
        const auto now = Clock::now();
        due = now - current->SavedAt > kSaveEvery;
        if (due) current->SavedAt = now;
        if (state.Ended && current->EndedAt == Clock::time_point{}) current->EndedAt = now;
        if (!state.Error) {
            current->LastTime = state.Time;
            current->LastPaused = state.Paused;
        }
        pauseNow = current->PauseAt && state.Playing && state.Time >= *current->PauseAt - kPauseSlack.count();
        if (pauseNow) current->PauseAt.reset();
        int countdown = -1;
        if (autoNext && current->Profile == *account && current->HasNext() && !nextStopped) {
            countdown = NextCountdown(now - current->EndedAt);
            if (countdown <= 0) {
                nextStopped = true;
                tasks.Start([this, ended = playbackNumber] {
                    try {
                        next(Context::Background(), ended);
                    } catch (const std::exception&) {
                        // Not reported: the page sees the episode that plays, or the end.
                    }
                });
            }
        }
        report.set("title", current->Item.name)
            .set("id", current->Item.id)
            .set("kind", current->Item.kind)
            .set("next", current->HasNext())
            .set("countdown", countdown);
    }
    if (pauseNow) player->Pause();
    if (due) savePosition();
    return report;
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
    if (open.profile.id != following.Profile) throw Error("Le compte a changé.");
    guard("series");
    const Media item = following.Queue[following.At + 1];
    const StreamAddress address = open.session->PlayURL("series", item.id, item.extension);
    savePosition();
    PlayerOf(player).Play(playRequest(address, "series", item.name, 0, open.profile));

    Playback started;
    started.Profile = following.Profile;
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
    } catch (const std::exception&) {
        // A buffer that cannot start, for whatever reason, is no error: the provider address plays.
        return url;
    }
    return dvr->URL(Origin, dvr->LiveMoment());
}

bool App::playsLive() {
    std::shared_lock lock(mu);
    return current && current->Item.kind == "live";
}

}  // namespace vornex
