// The page's periodic call while an account is open: the range's configuration and the
// authentication kept fresh, the account stored, and what plays reopened when the route changed.
#include <optional>

#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/base/errors.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

using namespace std::chrono_literals;

constexpr auto kReauthenticateAfter = 300s;
constexpr std::string_view kRouteChanged =
    "L’adresse de cette gamme a changé. Rouvrez le contenu pour reprendre.";

// Opens again on the session's new route what `playing` plays, unless another playback replaced
// the one numbered `number` meanwhile; false when that fails.
bool reopen(Services& app, const Context& context, vornex::Session& session, const Playback& playing,
            std::uint64_t number) {
    // The revision change emptied the catalogue cache: play must still find the items.
    session.Remember(playing.Item.kind + ":route", playing.Item);
    if (!playing.Parent.id.empty()) session.Remember("series:route", playing.Parent);
    // A failed player no longer knows it was paused: the last report before the failure does.
    Player* player = app.playing.PlayerIfAny();
    const PlayerState now = player ? player->State() : PlayerState{};
    const bool paused = now.Error ? playing.LastPaused : now.Paused;
    const auto held = app.playing.Transition();
    // The user started something else meanwhile: that choice stands.
    if (!app.playing.CurrentIf(number)) return true;
    try {
        openItem(app, context,
                 Value{{"kind", playing.Item.kind},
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
    if (const auto stored = app.vault.Profile(playing.Account)) {
        const auto point = stored->prefs.resumes.find(ResumeKey(playing.Item.kind, playing.Item.id));
        if (point != stored->prefs.resumes.end()) position = point->second.position;
    }
    app.playing.PauseAgainAt(playing.Item.id, position);
    return true;
}

}  // namespace

Value heartbeat(Services& app, const Context& context, const Value&) {
    // The vault's copy is not needed before storing: an account removed meanwhile is told as such there.
    const auto scope = app.accounts.AwaitScope();  // alive until the call ends
    if (!scope) throw Error(std::string(kNoOpenAccount));
    const std::shared_ptr<Session> kept = scope->session;
    Session& session = *kept;
    const ConfigRefresh refresh = session.Refresh(context);
    if (refresh.error) std::rethrow_exception(refresh.error);
    bool routeChanged = refresh.changed;
    if (Clock::now() - session.AuthenticatedAt() > kReauthenticateAfter) session.Authenticate(context, false);
    session.lifetime.Check();
    app.vault.Change(Refresh(session.Snapshot()));  // "Compte retiré de cet appareil." once removed

    const vornex::Profile working = session.Snapshot();
    const std::string route = activeBase(working);
    auto [playing, number] = app.playing.CurrentNumbered();
    if (playing && playing->Item.kind == "trailer") playing.reset();
    if (playing && playing->Route != route) routeChanged = true;
    if (routeChanged && playing && playing->Account == working.id &&
        !reopen(app, context, session, *playing, number))
        return Value{
            {"summary", summary(app)}, {"route_changed", true}, {"message", std::string(kRouteChanged)}};
    return Value{{"summary", summary(app)}, {"route_changed", routeChanged}};
}

}  // namespace vornex::methods
