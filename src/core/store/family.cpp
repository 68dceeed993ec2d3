/*
 * Keeps several members' preferences inside one account: the top-level Preferences are the active
 * member's working copy, and the family state nested in them stores the members' own copies.
 * family() creates or repairs that state and writes the working copy back into the active member;
 * FamilyList and SelectFamilyMember call it first, so both start from current data. The PIN
 * functions stand apart and need only a salt and a hash.
 */
#include "core/store/family.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "core/base/crypto.hpp"

namespace vornex {
namespace {

// `to = from` entry by entry: the entries both maps hold are assigned in place, so that refreshing
// a large copy that differs by a few entries asks for no memory.
template <class T>
void assignKeepingMemory(T& to, const T& from) {
    to = from;
}
template <class T, class Less>
void assignKeepingMemory(std::map<std::string, T, Less>& to, const std::map<std::string, T, Less>& from) {
    // One walk over both maps, which relies on their keys being sorted by <. From {b, c, d} into
    // {a, b, d}: a is erased, b assigned, c inserted before d, d assigned.
    auto entry = to.begin();
    for (const auto& [key, value] : from) {
        while (entry != to.end() && entry->first < key) entry = to.erase(entry);
        if (entry != to.end() && entry->first == key) {
            entry->second = value;
            ++entry;
        } else {
            to.emplace_hint(entry, key, value);
        }
    }
    to.erase(entry, to.end());
}
// Every member of Preferences is one of its fields.
void assignKeepingMemory(Preferences& to, const Preferences& from) {
    std::apply(
        [&](const auto&... field) { (assignKeepingMemory(to.*(field.member), from.*(field.member)), ...); },
        Fields<Preferences>::list);
}

}  // namespace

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
    // `state` refers into the optional reset here, so it must not be used from this line on; the
    // result is taken from prefs.family again.
    prefs.family.reset();
    std::optional<Preferences>& copy = kept.members[kept.active].prefs;
    if (copy)
        assignKeepingMemory(*copy, prefs);
    else
        copy = prefs;
    prefs.family = std::move(kept);
    return *prefs.family;
}

Value FamilyList(Preferences prefs) {
    // Repairs the function's own copy, leaving the caller's preferences as they are; the pointers
    // collected below point into that copy.
    const FamilyState& state = family(prefs);
    std::vector<const FamilyMember*> members;
    for (const auto& [id, member] : state.members) members.push_back(&member);
    std::ranges::stable_sort(members, {}, &FamilyMember::name);
    ValueList list;
    for (const FamilyMember* member : members)
        list.push_back(Value{{"id", member->id}, {"name", member->name}, {"pin", !member->pinHash.empty()}});
    return Value{{"active", state.active}, {"members", std::move(list)}};
}

std::string FamilyPinHash(std::string_view salt, std::string_view pin) {
    std::string material(salt);
    // The NUL keeps the parts apart: without it, salt "ab" with PIN "1" and salt "a" with PIN "b1"
    // would hash the same bytes.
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
    // Throws std::out_of_range for an unknown member, at a point where the family has already been
    // moved out of `prefs`: check that the member exists before calling.
    FamilyMember& member = state.members.at(chosen);
    Preferences next = member.prefs ? *member.prefs : Preferences{};
    next.family = std::move(state);
    prefs = std::move(next);
}

}  // namespace vornex
