// The plain player commands of the page. Apart from stop they take no App lock but `mu` for a
// moment: the player serialises them itself, also against a play in progress.
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/app/player_access.hpp"

namespace vornex {
namespace {

Value trackList(const std::vector<Track>& tracks) {
    Value list = Value::EmptyList();
    for (const Track& track : tracks) list.push(ToValue(track));
    return list;
}

}  // namespace

Value App::playerPause(const Context&, const Value&) {
    PlayerOf(player).Pause();
    return Value();
}

Value App::playerStop(const Context&, const Value&) {
    std::lock_guard held(operation);
    endPlayback();
    return Value();
}

Value App::playerVolume(const Context&, const Value& args) {
    PlayerOf(player).Volume(Num(args["volume"]));
    return Value();
}

Value App::playerTracks(const Context&, const Value&) {
    vornex::Player& video = PlayerOf(player);
    return Value{{"audio", trackList(video.Tracks(true))}, {"subtitles", trackList(video.Tracks(false))}};
}

Value App::playerTrack(const Context&, const Value& args) {
    vornex::Player& video = PlayerOf(player);
    {
        std::unique_lock lock(mu);
        if (current) current->ManualTracks = true;
    }
    video.Track(Text(args["kind"]) == "audio", Num(args["id"]));
    return Value();
}

Value App::playerLayout(const Context&, const Value& args) {
    vornex::Player& video = PlayerOf(player);
    const Rect rect = DecodeRect(args);
    layouts.Apply(Text(args["page"]), Num(args["seq"]), [&] { video.Layout(rect); });
    return Value{{"ok", true}};
}

}  // namespace vornex
