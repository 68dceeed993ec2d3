// Family profiles of the open account: the list, a new member, and the switch to another member.

#include "core/app/account_scope.hpp"
#include "core/app/methods.hpp"
#include "core/app/now_playing.hpp"
#include "core/app/parental.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/store/book.hpp"
#include "core/store/family.hpp"

namespace vornex::methods {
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

Value familyList(Services& app, const Context&, const Value&) {
    return FamilyList(app.accounts.Open().profile.prefs);
}

Value familyCreate(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    guard(app, "account");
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
    app.vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) {
        FamilyState& state = family(prefs);
        checkRoom(state);  // another creation may have filled the family meanwhile
        state.members.emplace(member.id, member);
    }));
    return FamilyList(app.accounts.Open().profile.prefs);
}

Value familySelect(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    const std::string id = Text(args["id"]);
    Preferences saved = open.profile.prefs;
    const FamilyState& state = family(saved);
    auto member = state.members.find(id);
    if (member == state.members.end()) throw Error(std::string(kUnknownMember));
    // One hash is quick: it is settled with the count, so no attempt slips past a block that
    // another one just set.
    const std::string pin = Text(args["pin"]);
    switch (open.scope->parental.SettleFamily([&] { return FamilyPinMatches(member->second, pin); })) {
        case ParentalGuard::Outcome::Blocked:
            throw Error(std::string(kBlocked));
        case ParentalGuard::Outcome::Wrong:
            throw Error(std::string(kWrongPin));
        case ParentalGuard::Outcome::Accepted:
            break;
    }
    const auto held = app.playing.Transition();
    // The outgoing member's resume point is saved before its preferences are put away.
    app.playing.End();
    app.vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) {
        if (!family(prefs).members.contains(id)) throw Error(std::string(kUnknownMember));
        SelectFamilyMember(prefs, id);
    }));
    open.scope->parental.MemberChanged();
    return FamilyList(app.accounts.Open().profile.prefs);
}

}  // namespace vornex::methods
