#pragma once
// The record of what plays now, kept by the App while something plays.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/context.hpp"
#include "core/store/records.hpp"

namespace vornex {

struct Playback {
    std::string Route;            // provider route active when the playback started
    std::string Profile;          // account that started it
    Media Item;                   // what plays; for an episode, the episode
    Media Parent;                 // the series of an episode; empty otherwise
    std::vector<Media> Queue;     // the series' episodes in playing order; empty for other kinds
    std::size_t At = 0;           // index of Item in Queue
    Clock::time_point EndedAt{};  // first report of the end; zero until then
    Clock::time_point SavedAt{};  // start, then last periodic save of the resume point
    std::string Event;            // programme id of a replay
    bool ManualTracks = false;    // the user picked a track
    std::vector<std::string>
        QualityTried;               // ids of the channel versions used, the first failing one included
    Clock::time_point RetriedAt{};  // last in-place reconnect of a live channel; zero when none
    // The last report of the player without an error: a failed player no longer knows them.
    std::int64_t LastTime = 0;  // ms
    bool LastPaused = false;

    bool HasNext() const { return At + 1 < Queue.size(); }
};

}  // namespace vornex
