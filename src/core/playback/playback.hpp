#pragma once
// The record of what plays now, kept by the App while something plays.

#include <cstddef>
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

    bool HasNext() const { return At + 1 < Queue.size(); }
};

}  // namespace vornex
