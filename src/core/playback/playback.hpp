#pragma once
// The record of what plays now, kept by the App while something plays.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/context.hpp"
#include "core/store/records.hpp"

namespace vornex {

struct Playback {
    std::string Route;            // provider route active when the playback started
    std::string Account;          // account that started it
    Media Item;                   // what plays; for an episode, the episode
    Media Parent;                 // the series of an episode; empty otherwise
    std::vector<Media> Queue;     // the series' episodes in playing order; empty for other kinds
    std::size_t At = 0;           // index of Item in Queue
    Clock::time_point EndedAt{};  // first report of the end; zero until then
    Clock::time_point SavedAt{};  // start, then last periodic save of the resume point
    std::string Event;            // programme id of a replay
    std::int64_t EventFrom = 0;   // seconds into the replay's programme where its address starts
    // Ids of the channel versions used, the first failing one included.
    std::vector<std::string> QualityTried;
    Clock::time_point RetriedAt{};  // last in-place reconnect of a live channel; zero when none
    // The last report of the player without an error: a failed player no longer knows them.
    std::int64_t LastTime = 0;  // ms
    bool LastPaused = false;
    // Restarted from a paused state: paused again once it plays from this position (ms). A player
    // still opening or seeking ignores a pause, so the pause waits for the state to show it there.
    std::optional<std::int64_t> PauseAt;

    bool HasNext() const { return At + 1 < Queue.size(); }
};

}  // namespace vornex
