/*
 * Keeps the installation's identity in one protected JSON file beside the account store. Reading
 * runs raw bytes through Unprotect, the JSON parser and a length check, and reports the outcome as
 * a state instead of throwing; writing takes the reverse path and does throw. LoadOrCreateIdentity
 * ties the two together and always hands back an identity.
 */
#include "core/panel/identity_file.hpp"

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/atomic_file.hpp"

namespace vornex {
namespace {

constexpr std::size_t kIDLength = 32;
constexpr std::size_t kKeyLength = 64;

}  // namespace

std::filesystem::path PresenceFile(const std::filesystem::path& accountStore) {
    return accountStore.parent_path() / "presence.dat";
}

StoredIdentity ReadIdentity(const std::filesystem::path& file, Protector& protector) {
    try {
        const auto bytes = ReadWholeFile(file);
        // Kept apart from Unusable because the presence reporter goes on when the file is missing
        // but stops when it is unusable.
        if (!bytes) return {StoredIdentity::State::Missing, {}};
        auto identity = FromValue<PresenceIdentity>(ParseJSON(protector.Unprotect(*bytes), Numbers::KeepLiteral));
        if (identity.ID.size() != kIDLength || identity.Key.size() != kKeyLength) return {StoredIdentity::State::Unusable, {}};
        return {StoredIdentity::State::Read, std::move(identity)};
    } catch (const std::exception&) {
        return {StoredIdentity::State::Unusable, {}};
    }
}

void WriteIdentity(const std::filesystem::path& file, Protector& protector, const PresenceIdentity& identity) {
    EnsurePrivateFolder(file.parent_path());
    ReplaceFile(file, protector.Protect(EncodeJSON(ToValue(identity))));
}

PresenceIdentity LoadOrCreateIdentity(const std::filesystem::path& file, Protector& protector) {
    StoredIdentity stored = ReadIdentity(file, protector);
    if (stored.state == StoredIdentity::State::Read) return stored.identity;
    // Random counts bytes and returns hexadecimal, two characters a byte: 16 gives the 32 of
    // kIDLength, 32 the 64 of kKeyLength.
    const PresenceIdentity fresh{Random(16), Random(32), 0};
    try {
        WriteIdentity(file, protector, fresh);
    } catch (const std::exception&) {
        // Presence works for this run all the same; the next start tries again.
    }
    return fresh;
}

}  // namespace vornex
