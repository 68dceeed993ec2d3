#pragma once
// presence.dat: the installation's identity, protected like the account store and kept beside it.

#include <filesystem>

#include "core/panel/presence_identity.hpp"
#include "core/store/protector.hpp"

namespace vornex {

// The identity file of the configuration folder holding `accountStore`.
std::filesystem::path PresenceFile(const std::filesystem::path& accountStore);

struct StoredIdentity {
    enum class State { Missing, Unusable, Read };
    State state = State::Missing;
    PresenceIdentity identity;  // when Read
};

// Unusable covers a file that cannot be read, unprotected or decoded, or whose id or key has the
// wrong length.
StoredIdentity ReadIdentity(const std::filesystem::path& file, Protector& protector);

// Replaces the file whole (owner-only, folder created owner-only); throws Error on any failure.
void WriteIdentity(const std::filesystem::path& file, Protector& protector, const PresenceIdentity& identity);

// The stored identity, or a new one (sequence 0) written in its place when there is none usable;
// a failed write leaves the new identity in use all the same.
PresenceIdentity LoadOrCreateIdentity(const std::filesystem::path& file, Protector& protector);

}  // namespace vornex
