#pragma once
// The video player as the core sees it, and the records exchanged with it. The host supplies the
// implementation (libVLC on the desktop); the core never talks to a media library directly.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/record.hpp"

namespace vornex {

// One request to the player.
struct PlayRequest {
    std::string URL;    // provider address, or a timeshift address
    std::string Agent;  // User-Agent for the stream
    std::string Kind;   // "live", "replay", "movie", "series" or "trailer"
    std::string Title;
    std::int64_t Position = 0;   // ms to jump to once seekable; 0 = from the start
    bool Compatibility = false;  // decode in software only
    std::int64_t BufferMS = 0;   // network caching asked for; normalised by PlaybackOptions
};

// A snapshot of the player, sent to the page as is.
struct PlayerState {
    bool Playing = false;
    bool Paused = false;
    bool Ended = false;
    bool Error = false;       // the player failed, or a live stream is stalled
    bool Stalled = false;     // always together with Error
    std::int64_t Time = 0;    // ms
    std::int64_t Length = 0;  // ms; 0 or less when unknown (live)
    int Volume = 0;           // 0–100
    bool Seekable = false;
};

// An audio or subtitle track; ID -1 is the entry that switches this kind of track off.
struct Track {
    int ID = 0;
    std::string Name;
};

// The page's video area in CSS pixels, with its device-pixel ratio.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 0;
    bool visible = false;
    bool full = false;  // full-screen player
};

template <>
struct Fields<PlayerState> {
    static constexpr auto list = std::tuple{
        Field{"playing", &PlayerState::Playing},
        Field{"paused", &PlayerState::Paused},
        Field{"ended", &PlayerState::Ended},
        Field{"error", &PlayerState::Error},
        Field{"stalled", &PlayerState::Stalled, Omit::WhenEmpty},
        Field{"time", &PlayerState::Time},
        Field{"length", &PlayerState::Length},
        Field{"volume", &PlayerState::Volume},
        Field{"seekable", &PlayerState::Seekable},
    };
};

template <>
struct Fields<Track> {
    static constexpr auto list = std::tuple{
        Field{"id", &Track::ID},
        Field{"name", &Track::Name},
    };
};

template <>
struct Fields<Rect> {
    static constexpr auto list = std::tuple{
        Field{"x", &Rect::x},           Field{"y", &Rect::y},         Field{"width", &Rect::width},
        Field{"height", &Rect::height}, Field{"scale", &Rect::scale}, Field{"visible", &Rect::visible},
        Field{"full", &Rect::full},
    };
};

// Reads a Rect from the page's arguments key by key: a key of the wrong type stays at zero and the
// others are still read, so a sloppy caller never loses the whole layout.
Rect DecodeRect(const Value& args);

// Operations throw Error with the text the user reads.
class Player {
public:
    virtual ~Player() = default;

    // Releases the player for good; afterwards every operation is harmless and Play/Track throw.
    virtual void Close() = 0;
    // Places, shows or hides the video surface and switches full screen; returns at once.
    virtual void Layout(const Rect& rect) = 0;
    // Toggles between paused and playing.
    virtual void Pause() = 0;
    // Stops whatever plays and starts the request.
    virtual void Play(const PlayRequest& request) = 0;
    virtual void SeekTo(std::int64_t ms) = 0;
    // Cheap: polled every 750 ms.
    virtual PlayerState State() = 0;
    // Stops playback; the player stays usable.
    virtual void Stop() = 0;
    // Selects an audio track (audio true) or a subtitle track; subtitle id -1 switches them off.
    virtual void Track(bool audio, std::int64_t id) = 0;
    virtual std::vector<vornex::Track> Tracks(bool audio) = 0;
    // The ID of the audio (audio true) or subtitle track playing now; -1 when that kind is off or
    // nothing plays.
    virtual int TrackInUse(bool audio) = 0;
    // 0 to 100; values outside are clamped.
    virtual void Volume(std::int64_t level) = 0;
};

}  // namespace vornex
