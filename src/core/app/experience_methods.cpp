// The panel's per-account experience settings (playback policy, catalogue corrections, details
// revision) and the account's buffer choice.
#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kExperienceRoute = "/api/client/experience";
constexpr std::string_view kInvalidBuffer = "Mémoire tampon invalide.";
constexpr std::array<std::int64_t, 7> kBufferChoices{0, 500, 1500, 3000, 5000, 10000, 20000};

// The corrections of an answer by kind + ":" + media id; a later one of the same title wins.
std::map<std::string, Value, std::less<>> correctionsOf(const Value& answer) {
    std::map<std::string, Value, std::less<>> corrections;
    const Value& list = answer["corrections"];
    if (!list.isList()) return corrections;
    for (const Value& element : list.list()) {
        const Value& correction = Object(element);
        corrections.insert_or_assign(Text(correction["kind"]) + ":" + Text(correction["media_id"]), correction);
    }
    return corrections;
}

}  // namespace

Value App::experienceCall(const Context& context, std::string_view suffix, const Value& body) {
    const OpenAccount open = currentProfile();
    const SessionContext scoped = open.session->context(context);
    return panel->PanelCall(scoped.context, std::string(kExperienceRoute) + std::string(suffix), body,
                            open.profile.config.clientToken);
}

Value App::experience(const Context& context, const Value&) {
    const OpenAccount open = currentProfile();
    const PresenceIdentity installation = identity();
    // The panel is told the platform it always hears, as by the presence reports.
    Value answer = experienceCall(context, "",
                                  Value{{"installation_id", installation.ID},
                                        {"installation_key", installation.Key},
                                        {"platform", "windows"},
                                        {"username", open.profile.username}});
    auto received = correctionsOf(answer);
    const std::string revision = Text(answer["metadata_revision"]);
    bool revised = false;
    {
        // An answer for an account closed meanwhile must not dress the next one.
        std::shared_lock current(mu);
        if (session != open.session) return answer;
        std::lock_guard lock(experienceMu);
        policy = answer["technical"].isMap() ? answer["technical"] : Value::EmptyMap();
        corrections = std::move(received);
        if (!revision.empty() && revision != metadataRevision) {
            metadataRevision = revision;
            revised = true;
        }
    }
    // Only the details go: the lists stay, and the next sheet is fetched again.
    if (revised) open.session->ClearDetails();
    return answer;
}

Value App::bufferSave(const Context&, const Value& args) {
    const OpenAccount open = currentProfile();
    const std::int64_t bufferMS = Num(args["buffer_ms"]);
    if (std::ranges::find(kBufferChoices, bufferMS) == kBufferChoices.end())
        throw Error(std::string(kInvalidBuffer));
    vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) { prefs.bufferMS = bufferMS; }));
    return Value{{"buffer_ms", bufferMS}};
}

}  // namespace vornex
