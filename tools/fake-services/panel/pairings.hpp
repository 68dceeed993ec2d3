#pragma once
// The panel's QR pairings. A device opens one with the SHA-256 of its secret (as hexadecimal
// text) and polls it; the telephone side, driven by the control interface, approves it with
// credentials sealed under that secret, checked against the hash. Each sealed envelope is handed
// out once: the pairing is pending again afterwards, so a device that refused the credentials can
// wait for corrected ones.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "json_util.hpp"

namespace vornex::fake {

struct PairingAnswer {
    int status = 200;
    json::object body;  // on an error: {"error": message}
};

class Pairings {
public:
    // How an approval's envelope is spoiled: as the telephone means it, sealed with other
    // associated data, one ciphertext byte changed, a tag one byte short, or the pairing expired.
    enum class Spoiler { None, WrongLabel, FlippedByte, ShortTag, Expired };
    static std::optional<Spoiler> spoilerNamed(std::string_view name);

    PairingAnswer create(const json::object& body, long long now);
    PairingAnswer poll(const json::object& body, long long now);
    // The telephone's approval of pairing `id` with the secret `key` read from the QR code.
    PairingAnswer approve(const std::string& id, const std::string& key, const json::object& credentials,
                          Spoiler spoiler, long long now);
    json::array all() const;
    void clear();

private:
    struct Pairing {
        std::string approveHash;
        std::string label;
        std::string pollToken;
        long long expiresAt = 0;
        std::optional<json::object> envelope;  // approved, not handed out yet
    };

    mutable std::mutex mu_;
    std::map<std::string, Pairing> pairings_;  // by id; guarded by mu_
};

}  // namespace vornex::fake
