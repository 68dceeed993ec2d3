// Restarting a failed playback: a live channel reconnects in place at most once a minute, then
// anything moves to another route of the range, then a live channel to another version of itself.
#include <optional>

#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recovery_rules.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

Value unchanged() {
    return Value{{"changed", false}};
}

// Another version of the live channel of `record` not tried yet; on success it becomes the
// record's item and both ids join QualityTried.
bool switchVersion(const Context& context, const OpenAccount& open, Playback& record) {
    std::shared_ptr<const CatalogList> list;
    try {
        list = open.session->Catalog(context, "live", "all", false);
    } catch (const std::exception&) {
        return false;  // without the list there is no other version to offer
    }
    std::vector<Media> channels;
    channels.reserve(list->size());
    for (std::size_t index = 0; index < list->size(); ++index) channels.push_back(list->media(index));
    auto other = OtherVersion(channels, record.Item, record.QualityTried, open.profile.prefs);
    if (!other) return false;
    record.QualityTried.push_back(record.Item.id);
    record.QualityTried.push_back(other->id);
    record.Item = std::move(*other);
    return true;
}

// Makes `record` play again after a failure reported as `failed`, on the session's route now: a
// live channel at the live moment, anything else where it failed and paused again if it was.
void restart(Services& app, const Context& context, const OpenAccount& open, Playback record,
             const PlayerState& failed) {
    vornex::Session& session = *open.session;
    session.lifetime.Check();
    Player& video = app.playing.Video();
    app.playing.SavePosition();
    video.Stop();
    if (DVR* buffer = app.playing.Buffer()) buffer->Stop();

    const Media& item = record.Item;
    StreamAddress address = streamOf(context, session, item, record.Event, record.EventFrom);
    if (address.address.empty()) throw Error("Adresse de lecture indisponible.");
    const bool live = item.kind == "live";
    // A failed player has lost its position and pause: the last report before the failure has them.
    const std::int64_t position = live ? 0 : (failed.Time > 0 ? failed.Time : record.LastTime);
    const bool paused = failed.Paused || record.LastPaused;
    if (live) address.address = app.playing.ThroughBuffer(session, address);
    video.Play(playRequest(open, address, item.kind, PlaybackTitle(item.kind, item.name), position));

    record.LastTime = position;
    record.LastPaused = paused;
    if (paused) record.PauseAt = position;
    app.playing.Start(std::move(record), session);
    // The route that works now is kept for the next start; an account removed meanwhile stays removed.
    try {
        app.vault.Change(Refresh(session.Snapshot()));
    } catch (const std::exception&) {
    }
}

}  // namespace

Value recoverPlayback(Services& app, const Context& context, const Value&) {
    // The failure the page reports is that of the playback current when it asks.
    const std::uint64_t failing = app.playing.Number();
    const auto held = app.playing.Transition();
    const OpenAccount open = app.accounts.Open();
    std::optional<Playback> copy = app.playing.CurrentIf(failing);
    // A trailer is a preview: starting it again is never worth an interruption.
    if (!copy || copy->Account != open.profile.id || copy->Item.kind == "trailer") return unchanged();
    Playback record = std::move(*copy);
    guard(app, record.Item.kind);
    const PlayerState failed = app.playing.Video().State();
    if (!failed.Error) return unchanged();

    bool again = false;
    bool reconnected = false;
    std::exception_ptr failoverError;
    // The recorder counts its own reconnects on the current record: the copy's count may be stale.
    if (app.playing.ReconnectInPlace()) {
        again = reconnected = true;
    } else {
        const RouteSwitch moved = open.session->Failover(context, record.Route);
        again = moved.switched;
        failoverError = moved.error;
    }
    if (!again && record.Item.kind == "live") again = switchVersion(context, open, record);
    if (!again) {
        if (failoverError) std::rethrow_exception(failoverError);
        return unchanged();
    }
    if (const std::optional<Playback> now = app.playing.Current()) record.RetriedAt = now->RetriedAt;
    restart(app, context, open, std::move(record), failed);
    return Value{{"changed", true}, {"reconnected", reconnected}};
}

}  // namespace vornex::methods
