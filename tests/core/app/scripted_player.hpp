#pragma once
// A Player that plays nothing: it records what the App asks and reports the state a test sets.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/playback/player.hpp"

namespace vornex::testing {

class ScriptedPlayer final : public Player {
public:
    void Close() override {}
    void Layout(const Rect& rect) override {
        std::lock_guard lock(mu_);
        layout_ = rect;
    }
    void Pause() override {
        std::lock_guard lock(mu_);
        state_.Paused = !state_.Paused;
    }
    void Play(const PlayRequest& request) override {
        std::lock_guard lock(mu_);
        if (!failure_.empty()) throw Error(failure_);
        plays_.push_back(request);
        audioInUse_ = 1;
        subtitlesInUse_ = -1;
        if (keepState_) return;
        state_ = PlayerState{};
        state_.Playing = true;
    }
    void SeekTo(std::int64_t ms) override {
        std::lock_guard lock(mu_);
        state_.Time = ms;
    }
    PlayerState State() override {
        std::unique_lock lock(mu_);
        if (hold_ == Hold::Armed) {
            hold_ = Hold::Holding;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return hold_ != Hold::Holding; });
        }
        return state_;
    }
    void Stop() override {
        std::lock_guard lock(mu_);
        ++stops_;
        if (!keepState_) state_ = PlayerState{};
    }
    void Track(bool audio, std::int64_t id) override {
        std::lock_guard lock(mu_);
        tracks_.emplace_back(audio, id);
        (audio ? audioInUse_ : subtitlesInUse_) = static_cast<int>(id);
    }
    std::vector<vornex::Track> Tracks(bool audio) override {
        if (audio) return {{-1, "Désactiver"}, {1, "Français"}, {2, "English"}};
        return {{-1, "Désactiver"}, {3, "Sous-titres"}};
    }
    // Each media starts with the French audio and no subtitles, until a track is chosen.
    int TrackInUse(bool audio) override {
        std::lock_guard lock(mu_);
        return audio ? audioInUse_ : subtitlesInUse_;
    }
    void Volume(std::int64_t level) override {
        std::lock_guard lock(mu_);
        state_.Volume = static_cast<int>(level);
    }

    // ---- What the test scripts and reads ----
    void SetState(const PlayerState& state) {
        std::lock_guard lock(mu_);
        state_ = state;
    }
    // Stops and starts leave the state set last: a new playback that fails at once.
    void KeepState() {
        std::lock_guard lock(mu_);
        keepState_ = true;
    }
    // The next State() waits inside until ReleaseState(): its caller is held at a known step.
    void HoldNextState() {
        std::lock_guard lock(mu_);
        hold_ = Hold::Armed;
    }
    // Returns once a caller waits inside the held State().
    void WaitForHeldState() {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return hold_ == Hold::Holding; });
    }
    void ReleaseState() {
        std::lock_guard lock(mu_);
        hold_ = Hold::None;
        changed_.notify_all();
    }
    void FailPlays(std::string text) {
        std::lock_guard lock(mu_);
        failure_ = std::move(text);
    }
    std::vector<PlayRequest> Plays() {
        std::lock_guard lock(mu_);
        return plays_;
    }
    PlayRequest LastPlay() {
        std::lock_guard lock(mu_);
        return plays_.empty() ? PlayRequest{} : plays_.back();
    }
    int Stops() {
        std::lock_guard lock(mu_);
        return stops_;
    }
    std::vector<std::pair<bool, std::int64_t>> TrackChoices() {
        std::lock_guard lock(mu_);
        return tracks_;
    }
    Rect LastLayout() {
        std::lock_guard lock(mu_);
        return layout_;
    }

private:
    enum class Hold { None, Armed, Holding };

    std::mutex mu_;
    std::condition_variable changed_;
    Hold hold_ = Hold::None;
    bool keepState_ = false;
    PlayerState state_;
    std::string failure_;
    std::vector<PlayRequest> plays_;
    int stops_ = 0;
    std::vector<std::pair<bool, std::int64_t>> tracks_;
    int audioInUse_ = 1;
    int subtitlesInUse_ = -1;
    Rect layout_;
};

// A movie or episode playing at `time` of `length` ms.
inline PlayerState PlayingAt(std::int64_t time, std::int64_t length, bool ended = false) {
    PlayerState state;
    state.Playing = !ended;
    state.Ended = ended;
    state.Time = time;
    state.Length = length;
    state.Seekable = true;
    return state;
}

}  // namespace vornex::testing
