#pragma once
// Family profiles of an account: the repaired family state kept in its preferences, the member
// list shown to the page and the members' PIN hash (shared with the account's other devices).

#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// The principal profile has the same id on every device.
inline const std::string kPrincipalMemberID(32, '0');
inline constexpr std::string_view kPrincipalName = "Principal";
inline constexpr std::size_t kMaxFamilyMembers = 8;

// The family state of `prefs`, repaired in place: created when absent, the principal member added
// when the active one is missing, and the active member's preferences refreshed from `prefs`.
FamilyState& family(Preferences& prefs);

// {active, members: [{id, name, pin}]} sorted by name; pin hashes never leave the core.
Value FamilyList(Preferences prefs);

// The stored form of a member's PIN: SHA-256 of the salt, a NUL byte and the digits.
std::string FamilyPinHash(std::string_view salt, std::string_view pin);
// Whether `pin` opens `member`, compared in constant time; true for a member without PIN.
bool FamilyPinMatches(const FamilyMember& member, std::string_view pin);

// Makes `chosen` the active member: the outgoing member keeps the working preferences, which
// become the chosen member's own. The member must exist.
void SelectFamilyMember(Preferences& prefs, const std::string& chosen);

}  // namespace vornex
