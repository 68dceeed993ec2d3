// Family profiles of the open account: the list, a new member, and the switch to another member.
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/app/parental.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/store/family.hpp"

namespace vornex {
namespace {

constexpr std::size_t kMaxMemberName = 40;

constexpr std::string_view kBadMember = "Nom invalide ou limite de 8 profils atteinte.";
constexpr std::string_view kBadPin = "Code PIN : 4 à 8 chiffres.";
constexpr std::string_view kUnknownMember = "Profil introuvable.";
constexpr std::string_view kBlocked = "Patientez une minute avant de réessayer.";
constexpr std::string_view kWrongPin = "Code PIN du profil incorrect.";

void checkRoom(const FamilyState& state) {
    if (state.members.size() >= kMaxFamilyMembers) throw Error(std::string(kBadMember));
}

}  // namespace

Value App::familyList(const Context&, const Value&) {
    return FamilyList(currentProfile().profile.prefs);
}

Value App::familyCreate(const Context&, const Value& args) {
    const OpenAccount open = currentProfile();
    guard("account");
    FamilyMember member{.id = Random(16), .name = TrimSpace(Text(args["name"])), .prefs = Preferences{}};
    Preferences saved = open.profile.prefs;
    if (member.name.empty() || CodePoints(member.name) > kMaxMemberName) throw Error(std::string(kBadMember));
    checkRoom(family(saved));
    const std::string pin = Text(args["pin"]);
    if (!pin.empty()) {
        if (!IsPinForm(pin)) throw Error(std::string(kBadPin));
        member.pinSalt = Random(16);
        member.pinHash = FamilyPinHash(member.pinSalt, pin);
    }
    vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) {
        FamilyState& state = family(prefs);
        checkRoom(state);  // another creation may have filled the family meanwhile
        state.members.emplace(member.id, member);
    }));
    return FamilyList(currentProfile().profile.prefs);
}

Value App::familySelect(const Context&, const Value& args) {
    const OpenAccount open = currentProfile();
    const std::string id = Text(args["id"]);
    Preferences saved = open.profile.prefs;
    const FamilyState& state = family(saved);
    auto member = state.members.find(id);
    if (member == state.members.end()) throw Error(std::string(kUnknownMember));
    {
        // One hash is quick: the check and the count are settled together, so no attempt slips
        // past a block that another one just set.
        std::unique_lock lock(mu);
        const SystemTime now = timings.wallClock();
        if (now < pinBlocked) throw Error(std::string(kBlocked));
        if (!FamilyPinMatches(member->second, Text(args["pin"]))) {
            if (++pinFailures >= kPinFailuresBeforeBlock) pinBlocked = now + kPinBlockDuration;
            throw Error(std::string(kWrongPin));
        }
    }
    std::lock_guard held(operation);
    // The outgoing member's resume point is saved before its preferences are put away.
    endPlayback();
    vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) {
        if (!family(prefs).members.contains(id)) throw Error(std::string(kUnknownMember));
        SelectFamilyMember(prefs, id);
    }));
    {
        std::unique_lock lock(mu);
        current.reset();
        unlockedUntil = {};
        pinFailures = 0;
    }
    return FamilyList(currentProfile().profile.prefs);
}

}  // namespace vornex
