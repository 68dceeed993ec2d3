// The page's periodic call while an account is open: the range's configuration and the
// authentication kept fresh, the account stored, and what plays reopened when the route changed.
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

constexpr auto kReauthenticateAfter = 300s;
constexpr std::string_view kRouteChanged =
    "L’adresse de cette gamme a changé. Rouvrez le contenu pour reprendre.";

}  // namespace

Value App::heartbeat(const Context& context, const Value&) {
    // The vault's copy is not needed before storing: an account removed meanwhile is told as such there.
    const std::shared_ptr<Session> kept = openSession();  // alive until the call ends
    Session& session = *kept;
    const ConfigRefresh refresh = session.Refresh(context);
    if (refresh.error) std::rethrow_exception(refresh.error);
    bool routeChanged = refresh.changed;
    if (Clock::now() - session.AuthenticatedAt() > kReauthenticateAfter) session.Authenticate(context, false);
    session.lifetime.Check();
    vault.Change(Refresh(session.Snapshot()));  // "Compte retiré de cet appareil." once removed

    const vornex::Profile working = session.Snapshot();
    const std::string route = activeBase(working);
    std::optional<Playback> playing;
    std::uint64_t number = 0;
    {
        std::shared_lock lock(mu);
        if (current && current->Item.kind != "trailer") playing = current;
        number = playbackNumber;
    }
    if (playing && playing->Route != route) routeChanged = true;
    if (routeChanged && playing && playing->Account == working.id &&
        !reopen(context, session, *playing, number))
        return Value{
            {"summary", Summary()}, {"route_changed", true}, {"message", std::string(kRouteChanged)}};
    return Value{{"summary", Summary()}, {"route_changed", routeChanged}};
}

bool App::reopen(const Context& context, vornex::Session& session, const Playback& playing,
                 std::uint64_t number) {
    // The revision change emptied the catalogue cache: play must still find the items.
    session.Remember(playing.Item.kind + ":route", playing.Item);
    if (!playing.Parent.id.empty()) session.Remember("series:route", playing.Parent);
    // A failed player no longer knows it was paused: the last report before the failure does.
    const PlayerState now = player ? player->State() : PlayerState{};
    const bool paused = now.Error ? playing.LastPaused : now.Paused;
    std::lock_guard held(operation);
    // The user started something else meanwhile: that choice stands.
    if (!stillPlaying(number)) return true;
    try {
        openItem(context, Value{{"kind", playing.Item.kind},
                                {"id", playing.Item.id},
                                {"series_id", playing.Parent.id},
                                {"resume", "yes"},
                                {"event", playing.Event}});
    } catch (const std::exception&) {
        return false;
    }
    if (!paused) return true;
    // Where play resumed it: the stored resume point of a movie or an episode, else the start.
    std::int64_t position = 0;
    if (const auto stored = vault.Profile(playing.Account)) {
        const auto point = stored->prefs.resumes.find(ResumeKey(playing.Item.kind, playing.Item.id));
        if (point != stored->prefs.resumes.end()) position = point->second.position;
    }
    std::unique_lock lock(mu);
    if (current && current->Item.id == playing.Item.id) current->PauseAt = position;
    return true;
}

}  // namespace vornex
