#pragma once
// What plays: the record of the current playback, its number, whether its automatic next episode
// was launched, and the player and timeshift buffer that play it. Recovery, the heartbeat and the
// playback methods work through it; it knows nothing of accounts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/app/layout_sequence.hpp"
#include "core/app/thread_safety.hpp"
#include "core/base/json.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/playback.hpp"

namespace vornex {

class Book;
class Client;
class Player;
class Session;
struct PlayerState;
struct Rect;
struct StreamAddress;

class NowPlaying {
public:
    NowPlaying(Book& vault, std::shared_ptr<Client> panel, std::shared_ptr<Player> player,
               std::shared_ptr<DVR> buffer, std::string origin);

    // The Part's `operation`, held across every change of what plays or which account is open: a
    // start, a next episode, a seek, a stop, a hand-over, a recovery, a switch of account or family
    // member. It is the outermost lock: taken before any other, held across the player, the
    // buffer, the vault and network calls.
    std::unique_lock<std::mutex> Transition();

    // The player; throws the user's error when this build has none.
    Player& Video() const;
    Player* PlayerIfAny() const { return player_.get(); }
    DVR* Buffer() const { return buffer_.get(); }

    // Records a playback that just started on the session's route: a start of its own, numbered
    // anew, whose end and automatic next are still to come.
    void Start(Playback started, const Session& session);
    // Grows at every start: a decision taken on one playback is dropped once another replaced it.
    std::uint64_t Number() const;
    std::optional<Playback> Current() const;
    // What plays and its number, read together.
    struct Numbered {
        std::optional<Playback> playback;
        std::uint64_t number = 0;
    };
    Numbered CurrentNumbered() const;
    // What plays while it is still the playback numbered `number`.
    std::optional<Playback> CurrentIf(std::uint64_t number) const;
    // A playback restarted paused: paused again once it plays from `position` (ms).
    void PauseAgainAt(const std::string& id, std::int64_t position);
    // Whether the live channel playing may reconnect in place now; if so, it counts as done now.
    // The buffer's recorder asks it too.
    bool ReconnectInPlace();

    // Ends what plays: resume point saved (unless `save` is false), player and buffer stopped,
    // nothing current. Never fails. Transition() held.
    void End(bool save = true);
    // Stores the resume point of the movie or episode playing; failures are ignored.
    void SavePosition();

    // A live .ts channel's address from the timeshift buffer, as close to live as the buffer allows;
    // the provider's own address when the buffer cannot start. The recorder reconnects to the
    // provider in place under ReconnectInPlace's rule.
    std::string ThroughBuffer(Session& session, const StreamAddress& address);
    // The buffer's span while a live channel plays from it.
    std::optional<DVR::Span> LiveSpan();
    std::string BufferURL(std::int64_t at);

    // The page's poll: the player's state with what plays, the resume point saved every few
    // seconds, a deferred pause taken. `launchNext` is the number of an ended episode whose next one
    // is due now, once per playback, unless its account turned the automatic next off.
    struct Poll {
        Value report;
        std::optional<std::uint64_t> launchNext;
    };
    Poll Report();

    // Places the video unless a newer layout of the same page came first.
    void Layout(std::string_view page, std::int64_t number, const Rect& rect);

private:
    Book& vault_;
    const std::shared_ptr<Client> panel_;
    const std::shared_ptr<Player> player_;  // own lock
    const std::shared_ptr<DVR> buffer_;     // own locks; its recorder calls ReconnectInPlace
    const std::string origin_;
    LayoutSequence layouts_;  // own lock

    std::mutex operation_;
    // Leaf: guards the three fields below. Never held while calling the player, the buffer or the
    // vault.
    mutable Mutex mu_;
    std::optional<Playback> current_ GUARDED_BY(mu_);  // empty when nothing plays
    std::uint64_t number_ GUARDED_BY(mu_) = 0;
    bool nextStopped_ GUARDED_BY(mu_) = false;  // the automatic next episode was launched for `current_`
};

}  // namespace vornex
