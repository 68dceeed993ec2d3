// Restarting a failed playback: a live channel reconnects in place at most once a minute, then
// anything moves to another route of the range, then a live channel to another version of itself.
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/app/player_access.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recovery_rules.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"

namespace vornex {
namespace {

Value unchanged() {
    return Value{{"changed", false}};
}

}  // namespace

Value App::recoverPlayback(const Context& context, const Value&) {
    // The failure the page reports is that of the playback current when it asks.
    std::uint64_t failing = 0;
    {
        std::shared_lock lock(mu);
        failing = playbackNumber;
    }
    std::lock_guard held(operation);
    const OpenAccount open = currentProfile();
    std::optional<Playback> copy;
    {
        std::shared_lock lock(mu);
        if (playbackNumber == failing) copy = current;
    }
    // A trailer is a preview: starting it again is never worth an interruption.
    if (!copy || copy->Account != open.profile.id || copy->Item.kind == "trailer") return unchanged();
    Playback record = std::move(*copy);
    guard(record.Item.kind);
    const PlayerState failed = PlayerOf(player).State();
    if (!failed.Error) return unchanged();

    bool again = false;
    bool reconnected = false;
    std::exception_ptr failoverError;
    // The recorder counts its own reconnects on the current record: the copy's count may be stale.
    if (reconnectInPlace()) {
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
    {
        std::shared_lock lock(mu);
        if (current) record.RetriedAt = current->RetriedAt;
    }
    restart(context, open, std::move(record), failed);
    return Value{{"changed", true}, {"reconnected", reconnected}};
}

bool App::switchVersion(const Context& context, const OpenAccount& open, Playback& record) {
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

bool App::reconnectInPlace() {
    std::unique_lock lock(mu);
    const auto now = Clock::now();
    if (!current || !ReconnectsInPlace(current->Item.kind, current->RetriedAt, now)) return false;
    current->RetriedAt = now;
    return true;
}

void App::restart(const Context& context, const OpenAccount& open, Playback record,
                  const PlayerState& failed) {
    vornex::Session& session = *open.session;
    session.lifetime.Check();
    vornex::Player& video = PlayerOf(player);
    savePosition();
    video.Stop();
    if (dvr) dvr->Stop();

    const Media& item = record.Item;
    StreamAddress address = item.kind == "replay" ? session.ReplayURL(context, item.id, record.Event)
                                                  : session.PlayURL(item.kind, item.id, item.extension);
    if (address.address.empty()) throw Error("Adresse de lecture indisponible.");
    const bool live = item.kind == "live";
    // A failed player has lost its position and pause: the last report before the failure has them.
    const std::int64_t position = live ? 0 : (failed.Time > 0 ? failed.Time : record.LastTime);
    const bool paused = failed.Paused || record.LastPaused;
    if (live) address.address = throughDVR(session, address);
    video.Play(playRequest(address, item.kind, PlaybackTitle(item.kind, item.name), position, open.profile));

    const vornex::Profile working = session.Snapshot();
    record.Route = activeBase(working);
    record.SavedAt = Clock::now();
    record.LastTime = position;
    record.LastPaused = paused;
    if (paused) record.PauseAt = position;
    {
        std::unique_lock lock(mu);
        current = std::move(record);
        ++playbackNumber;
    }
    // The route that works now is kept for the next start; an account removed meanwhile stays removed.
    try {
        vault.Change(Refresh(working));
    } catch (const std::exception&) {
    }
}

}  // namespace vornex
