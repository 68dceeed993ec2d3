// The panel's per-account experience settings (playback policy, catalogue corrections, details
// revision) and the account's buffer choice.
#include <algorithm>
#include <array>

#include "core/app/account_scope.hpp"
#include "core/app/installation.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/panel/panel_platform.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kExperienceRoute = "/api/client/experience";
constexpr std::string_view kInvalidBuffer = "Mémoire tampon invalide.";
constexpr std::array<std::int64_t, 7> kBufferChoices{0, 500, 1500, 3000, 5000, 10000, 20000};

// The corrections of an answer by kind + ":" + media id; a later one of the same title wins.
AccountScope::Corrections correctionsOf(const Value& answer) {
    AccountScope::Corrections corrections;
    const Value& list = answer["corrections"];
    if (!list.isList()) return corrections;
    for (const Value& element : list.list()) {
        const Value& correction = Object(element);
        corrections.insert_or_assign(Text(correction["kind"]) + ":" + Text(correction["media_id"]),
                                     correction);
    }
    return corrections;
}

}  // namespace

Value experienceCall(Services& app, const Context& context, const OpenAccount& open, std::string_view suffix,
                     const Value& body) {
    const SessionContext scoped = open.session->context(context);
    return app.panel->PanelCall(scoped.context, std::string(kExperienceRoute) + std::string(suffix), body,
                                open.profile.config.clientToken);
}

Value experience(Services& app, const Context& context, const Value&) {
    const OpenAccount open = app.accounts.Open();
    const PresenceIdentity installation = app.installation.Identity();
    // The panel is told the platform it always hears, as by the presence reports.
    Value answer = experienceCall(app, context, open, "",
                                  Value{{"installation_id", installation.ID},
                                        {"installation_key", installation.Key},
                                        {"platform", "windows"},
                                        {"username", open.profile.username}});
    auto received = correctionsOf(answer);
    const std::string revision = Text(answer["metadata_revision"]);
    // Kept in the scope it was asked for: an answer for an account closed meanwhile dresses no other.
    const bool revised = open.scope->KeepExperience(
        answer["technical"].isMap() ? answer["technical"] : Value::EmptyMap(), std::move(received), revision);
    // Only the details go: the lists stay, and the next sheet is fetched again.
    if (revised) open.session->ClearDetails();
    return answer;
}

Value bufferSave(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    const std::int64_t bufferMS = Num(args["buffer_ms"]);
    if (std::ranges::find(kBufferChoices, bufferMS) == kBufferChoices.end())
        throw Error(std::string(kInvalidBuffer));
    app.vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) { prefs.bufferMS = bufferMS; }));
    return Value{{"buffer_ms", bufferMS}};
}

}  // namespace vornex::methods
