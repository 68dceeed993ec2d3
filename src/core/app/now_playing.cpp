#include "core/app/now_playing.hpp"

#include <chrono>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recovery_rules.hpp"
#include "core/playback/stream_probe.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/store/book.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

constexpr auto kSaveEvery = 5s;
// A restart lands on the key frame before its position.
constexpr std::chrono::milliseconds kPauseSlack = 5s;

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

NowPlaying::NowPlaying(Book& vault, std::shared_ptr<Client> panel, std::shared_ptr<Player> player,
                       std::shared_ptr<DVR> buffer, std::string origin)
    : vault_(vault),
      panel_(std::move(panel)),
      player_(std::move(player)),
      buffer_(std::move(buffer)),
      origin_(std::move(origin)) {}

std::unique_lock<std::mutex> NowPlaying::Transition() {
    return std::unique_lock(operation_);
}

Player& NowPlaying::Video() const {
    if (!player_) throw Error("Le lecteur vidéo n’est pas disponible.");
    return *player_;
}

void NowPlaying::Start(Playback started, const Session& session) {
    started.Route = activeBase(session.Snapshot());
    started.SavedAt = Clock::now();
    started.EndedAt = {};
    MutexLock lock(mu_);
    current_ = std::move(started);
    ++number_;
    nextStopped_ = false;
}

std::uint64_t NowPlaying::Number() const {
    MutexLock lock(mu_);
    return number_;
}

std::optional<Playback> NowPlaying::Current() const {
    MutexLock lock(mu_);
    return current_;
}

NowPlaying::Numbered NowPlaying::CurrentNumbered() const {
    MutexLock lock(mu_);
    return {current_, number_};
}

std::optional<Playback> NowPlaying::CurrentIf(std::uint64_t number) const {
    MutexLock lock(mu_);
    if (number != number_) return std::nullopt;
    return current_;
}

void NowPlaying::PauseAgainAt(const std::string& id, std::int64_t position) {
    MutexLock lock(mu_);
    if (current_ && current_->Item.id == id) current_->PauseAt = position;
}

bool NowPlaying::ReconnectInPlace() {
    MutexLock lock(mu_);
    const auto now = Clock::now();
    if (!current_ || !ReconnectsInPlace(current_->Item.kind, current_->RetriedAt, now)) return false;
    current_->RetriedAt = now;
    return true;
}

void NowPlaying::SavePosition() {
    std::string account;
    std::string key;
    {
        MutexLock lock(mu_);
        if (!current_ || (current_->Item.kind != "movie" && current_->Item.kind != "series")) return;
        account = current_->Account;
        key = ResumeKey(current_->Item.kind, current_->Item.id);
    }
    if (!player_) return;
    const PlayerState state = player_->State();
    const bool worth = WorthResuming(state.Time, state.Length);
    // Near the start or the end without reaching it, an earlier point stays as it was.
    if (!worth && !state.Ended) return;
    try {
        vault_.Change(Prefs(account, [&](Preferences& prefs) {
            if (worth)
                prefs.resumes[key] = Resume{state.Time, state.Length, Now()};
            else
                prefs.resumes.erase(key);
        }));
    } catch (const std::exception&) {
        // Playback goes on without the resume point.
    }
}

void NowPlaying::End(bool save) {
    if (save) SavePosition();
    // Ending must not stop halfway because the player complained.
    try {
        if (player_) player_->Stop();
    } catch (const std::exception&) {
    }
    if (buffer_) buffer_->Stop();
    MutexLock lock(mu_);
    current_.reset();
}

std::string NowPlaying::ThroughBuffer(Session& session, const StreamAddress& address) {
    const std::string& url = address.address;
    if (!buffer_ || !panel_ || origin_.empty() || url.size() <= 2 || !url.ends_with(".ts")) return url;
    try {
        buffer_->Start(session.lifetime, panel_->HTTP, url, address.agent,
                       [this] { return ReconnectInPlace(); });
    } catch (const std::exception& error) {
        // Bytes no player can show are told at once; any other buffer failure is no error: the
        // provider address plays.
        if (error.what() == kUnplayableStream) throw;
        return url;
    }
    return buffer_->URL(origin_, buffer_->LiveMoment());
}

std::optional<DVR::Span> NowPlaying::LiveSpan() {
    if (!buffer_) return std::nullopt;
    {
        MutexLock lock(mu_);
        if (!current_ || current_->Item.kind != "live") return std::nullopt;
    }
    const DVR::Span span = buffer_->Range();
    if (!span.has) return std::nullopt;
    return span;
}

std::string NowPlaying::BufferURL(std::int64_t at) {
    return buffer_->URL(origin_, at);
}

NowPlaying::Poll NowPlaying::Report() {
    PlayerState state = player_ ? player_->State() : PlayerState{};
    if (const auto span = LiveSpan()) {
        // The page sees the position inside the buffer and the buffer's span.
        state.Time += buffer_->Offset() - span->first;
        state.Length = span->last - span->first;
        state.Seekable = true;
    }
    Poll poll{.report = Value{{"state", ToValue(state)}}};

    // The account of an ended playback with a next episode, when it wants that one started
    // automatically; read before the record is taken, since the vault may be writing.
    std::optional<std::string> autoNext;
    if (state.Ended) {
        {
            MutexLock lock(mu_);
            if (current_ && current_->HasNext() && !nextStopped_) autoNext = current_->Account;
        }
        if (autoNext) {
            const auto stored = vault_.Profile(*autoNext);
            if (stored && !stored->prefs.autoNext.value_or(true)) autoNext.reset();
        }
    }

    bool saveDue = false;
    bool pauseNow = false;
    {
        MutexLock lock(mu_);
        if (!current_) return poll;
        const auto now = Clock::now();
        saveDue = takeSaveTurn(*current_, now);
        noteProgress(*current_, state, now);
        pauseNow = takeDeferredPause(*current_, state);
        // The seconds before the automatic start, made at zero; -1: none coming.
        int countdown = -1;
        if (autoNext && current_->Account == *autoNext && current_->HasNext() && !nextStopped_) {
            countdown = NextCountdown(now - current_->EndedAt);
            if (countdown <= 0) {
                nextStopped_ = true;
                poll.launchNext = number_;
            }
        }
        poll.report.set("title", current_->Item.name)
            .set("id", current_->Item.id)
            .set("kind", current_->Item.kind)
            .set("next", current_->HasNext())
            .set("countdown", countdown);
    }
    if (pauseNow) player_->Pause();
    if (saveDue) SavePosition();
    return poll;
}

void NowPlaying::Layout(std::string_view page, std::int64_t number, const Rect& rect) {
    Player& video = Video();
    layouts_.Apply(page, number, [&] { video.Layout(rect); });
}

}  // namespace vornex
