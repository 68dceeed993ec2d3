/*
 * Keeps family members inside an account's preferences and switches between them. The top-level
 * preferences are the working copy of the active member, and each member may hold a stored copy of
 * its own. family() repairs the state and saves the working copy into the active member; the
 * listing and the switch both start with it, so they see current data.
 */
#include "core/store/family.hpp"

#include <algorithm>
#include <utility>

#include "core/base/crypto.hpp"

namespace vornex {

FamilyState& family(Preferences& prefs) {
    if (!prefs.family) prefs.family.emplace();
    FamilyState& state = *prefs.family;
    if (state.active.empty()) state.active = kPrincipalMemberID;
    auto [member, added] = state.members.try_emplace(state.active);
    if (added) {
        member->second.id = state.active;
        member->second.name = std::string(kPrincipalName);
    }
    // The copy must not carry the family itself: move it aside while copying.
    FamilyState kept = std::move(state);
    // From here `state` refers to a destroyed object; only `kept` and prefs.family may be used.
    prefs.family.reset();
    Preferences working = prefs;
    prefs.family = std::move(kept);
    prefs.family->members[prefs.family->active].prefs = std::move(working);
    return *prefs.family;
}

// Taken by value, so the repair done by family() stays in this copy and the caller's preferences
// do not change.
Value FamilyList(Preferences prefs) {
    const FamilyState& state = family(prefs);
    std::vector<const FamilyMember*> members;
    for (const auto& [id, member] : state.members) members.push_back(&member);
    // Members arrive in id order, and a stable sort keeps that order between equal names.
    std::ranges::stable_sort(members, {}, &FamilyMember::name);
    ValueList list;
    for (const FamilyMember* member : members)
        list.push_back(Value{{"id", member->id}, {"name", member->name}, {"pin", !member->pinHash.empty()}});
    return Value{{"active", state.active}, {"members", std::move(list)}};
}

std::string FamilyPinHash(std::string_view salt, std::string_view pin) {
    std::string material(salt);
    // The separator keeps the two parts apart: salt "a" with PIN "b1" and salt "ab" with PIN "1"
    // hash differently.
    material.push_back('\0');
    material.append(pin);
    return Hash(material);
}

bool FamilyPinMatches(const FamilyMember& member, std::string_view pin) {
    if (member.pinHash.empty()) return true;
    return ConstantTimeEqual(FamilyPinHash(member.pinSalt, pin), member.pinHash);
}

void SelectFamilyMember(Preferences& prefs, const std::string& chosen) {
    FamilyState state = std::move(family(prefs));
    state.active = chosen;
    FamilyMember& member = state.members.at(chosen);
    // Copied before the state that holds it is moved into `next`; a member without stored
    // preferences starts from the defaults.
    Preferences next = member.prefs ? *member.prefs : Preferences{};
    next.family = std::move(state);
    prefs = std::move(next);
}

}  // namespace vornex
