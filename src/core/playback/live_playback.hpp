#pragma once
// Per-media player options and the stall detector of live streams; both are plain logic that the
// host's player applies.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.hpp"
#include "core/playback/player.hpp"

namespace vornex {

// True for a serving address of the timeshift buffer on the loopback server.
bool IsDVRAddress(std::string_view url);

// The network caching a request really gets: 100 ms for a live channel played from the timeshift
// buffer; otherwise the request's, or outside 300–20000 ms, 3000 for live and 1500 for the rest; at
// least 3000 in compatibility mode.
std::int64_t NormalisedBufferMS(const PlayRequest& request);

// ":network-caching=<ms>", then ":avcodec-hw=none" in compatibility mode.
std::vector<std::string> PlaybackOptions(const PlayRequest& request);

// How long a live stream may go without progress: max(15 s, caching + 8 s).
Clock::duration LiveGrace(std::int64_t bufferMS);

// Notices a live stream that stopped moving: neither its position nor its displayed pictures
// changed for `grace`. Owned and reset by the player.
struct LiveWatch {
    Clock::time_point progressAt{};  // last change of the position; zero = never reset
    Clock::time_point frameAt{};     // last change of the displayed-picture counter
    std::int64_t lastTime = -1;
    std::int64_t lastFrames = -1;
    bool framesSeen = false;  // the picture counter has moved at least once
    Clock::duration grace{};

    void Reset(Clock::time_point now, Clock::duration newGrace);
    bool Stalled(Clock::time_point now, std::int64_t frames, bool statsAvailable, const PlayerState& state);
};

}  // namespace vornex
