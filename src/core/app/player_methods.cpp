// The plain player commands of the page. Apart from stop they take no lock of the App: the player
// serialises them itself, also against a play in progress.

#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"

namespace vornex::methods {
namespace {

Value trackList(const std::vector<Track>& tracks) {
    Value list = Value::EmptyList();
    for (const Track& track : tracks) list.push(ToValue(track));
    return list;
}

}  // namespace

Value playerPause(Services& app, const Context&, const Value&) {
    app.playing.Video().Pause();
    return Value();
}

Value playerStop(Services& app, const Context&, const Value&) {
    const auto held = app.playing.Transition();
    app.playing.End();
    return Value();
}

Value playerVolume(Services& app, const Context&, const Value& args) {
    app.playing.Video().Volume(Num(args["volume"]));
    return Value();
}

Value playerTracks(Services& app, const Context&, const Value&) {
    vornex::Player& video = app.playing.Video();
    return Value{{"audio", trackList(video.Tracks(true))},
                 {"subtitles", trackList(video.Tracks(false))},
                 {"audio_in_use", video.TrackInUse(true)},
                 {"subtitles_in_use", video.TrackInUse(false)}};
}

Value playerTrack(Services& app, const Context&, const Value& args) {
    vornex::Player& video = app.playing.Video();
    video.Track(Text(args["kind"]) == "audio", Num(args["id"]));
    return Value();
}

Value playerLayout(Services& app, const Context&, const Value& args) {
    app.playing.Layout(Text(args["page"]), Num(args["seq"]), DecodeRect(args));
    return Value{{"ok", true}};
}

}  // namespace vornex::methods
