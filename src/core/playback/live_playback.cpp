#include "core/playback/live_playback.hpp"

#include <algorithm>

namespace vornex {

namespace {

constexpr std::int64_t minBufferMS = 300;
constexpr std::int64_t maxBufferMS = 20000;
constexpr std::int64_t compatibilityMinBufferMS = 3000;
constexpr auto minimumGrace = std::chrono::seconds(15);
// On the buffer's loopback address the player only bridges its own reads: a stream's pictures
// already travel ahead of its clock by the muxer's delay (most of a second from common muxers),
// which covers the provider's jitter, and every 100 ms more here is 100 ms more to the first
// moving picture of a new channel.
constexpr std::int64_t dvrCachingMS = 100;
constexpr std::string_view loopbackOrigin = "http://127.0.0.1:";

}  // namespace

bool IsDVRAddress(std::string_view url) {
    return url.starts_with(loopbackOrigin) && url.find("/dvr/") != std::string_view::npos;
}

std::int64_t NormalisedBufferMS(const PlayRequest& request) {
    std::int64_t ms = request.BufferMS;
    if (request.Kind == "live" && IsDVRAddress(request.URL))
        ms = dvrCachingMS;
    else if (ms < minBufferMS || ms > maxBufferMS)
        ms = request.Kind == "live" ? 3000 : 1500;
    // Applied last, so it also lifts the timeshift value: a live request on the loopback address
    // gets 3000 here, not 300.
    if (request.Compatibility && ms < compatibilityMinBufferMS) ms = compatibilityMinBufferMS;
    return ms;
}

std::vector<std::string> PlaybackOptions(const PlayRequest& request) {
    std::vector<std::string> options{":network-caching=" + std::to_string(NormalisedBufferMS(request))};
    if (request.Compatibility) options.emplace_back(":avcodec-hw=none");
    return options;
}

Clock::duration LiveGrace(std::int64_t bufferMS) {
    // The two terms meet at 7000 ms of caching: 3000 gives 11 s and therefore 15 s, while 20000
    // gives 28 s.
    return std::max<Clock::duration>(minimumGrace,
                                     std::chrono::milliseconds(bufferMS) + std::chrono::seconds(8));
}

void LiveWatch::Reset(Clock::time_point now, Clock::duration newGrace) {
    progressAt = now;
    frameAt = now;
    lastTime = -1;
    lastFrames = -1;
    framesSeen = false;
    grace = newGrace;
}

bool LiveWatch::Stalled(Clock::time_point now, std::int64_t frames, bool statsAvailable,
                        const PlayerState& state) {
    // A watch that was never reset starts its clocks at this call; measured from the zero time, it
    // would report a stall at once.
    if (progressAt == Clock::time_point{}) Reset(now, minimumGrace);
    if (state.Paused) {
        // A pause keeps pushing both clocks forward, so the whole grace is available again after
        // resuming.
        progressAt = frameAt = now;
        lastTime = state.Time;
        lastFrames = frames;
        return false;
    }
    if (state.Error) return false;  // the player's own error stands
    if (state.Ended) return true;
    if (state.Time != lastTime) {
        lastTime = state.Time;
        progressAt = now;
    }
    if (statsAvailable && frames > 0 && frames != lastFrames) {
        lastFrames = frames;
        frameAt = now;
        framesSeen = true;
    }
    if (now - progressAt >= grace) return true;
    // A frozen counter matters only once it has moved: a stream that never reports a picture is
    // judged by its position alone.
    return statsAvailable && framesSeen && now - frameAt >= grace;
}

}  // namespace vornex
