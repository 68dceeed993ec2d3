#pragma once
// The Linux protector: AES-256-GCM under a key derived from a random 256-bit key file (owner-only,
// in the user's data folder) mixed with this machine's identity and the user's id, so that bytes
// copied to another machine or read by another user do not open.
// Output: version byte, 12-byte nonce, ciphertext, 16-byte tag.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/protector.hpp"

namespace vornex {

// What ties protected bytes to one machine and one user.
struct ProtectorBinding {
    std::string machineID;
    std::string userID;
};

// /etc/machine-id (or D-Bus's copy) and the real user id.
ProtectorBinding CurrentBinding();
// $XDG_DATA_HOME (or ~/.local/share) plus "VORNEX Player"; throws Error when the user has no home
// folder.
std::filesystem::path DefaultKeyFolder();

class FileProtector : public Protector {
public:
    static constexpr unsigned char kVersion = 1;
    static constexpr std::string_view kKeyFileName = "protection.key";

    FileProtector(std::filesystem::path keyFolder, ProtectorBinding binding);

    // Creates the key file on first use.
    std::string Protect(std::string_view plain) override;
    void ProtectInto(std::string_view plain, std::string& out) override;
    // Never creates a key: a missing key file cannot open anything.
    std::string Unprotect(std::string_view protectedBytes) override;

private:
    // The derived key; throws when the key file is missing (unless `create`), damaged, or not the
    // user's own private file.
    std::string key(bool create);
    std::optional<std::string> readKeyFile() const;
    std::string createKeyFile() const;

    const std::filesystem::path keyFolder_;
    const ProtectorBinding binding_;
    std::mutex mu_;                       // guards derived_
    std::optional<std::string> derived_;  // loaded once
};

}  // namespace vornex
