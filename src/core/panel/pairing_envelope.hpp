#pragma once
// Sign-in from a telephone: the secret shown in the QR code and the sealed credentials the
// telephone sends back through the panel, which never sees the secret.

#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace vornex {

// The pairing's secret as 64 lower-case hexadecimal characters (32 random bytes). It lives in
// memory only and its bytes are wiped when it goes; it cannot be copied, so no stray copy outlives it.
class PairingSecret {
public:
    PairingSecret();
    ~PairingSecret();
    PairingSecret(const PairingSecret&) = delete;
    PairingSecret& operator=(const PairingSecret&) = delete;

    const std::string& Hex() const { return hex_; }

private:
    std::string hex_;
};

// The credentials object sealed in `envelope` ({iv, tag, ciphertext}, each in hexadecimal) with
// AES-256-GCM under the secret, `label` being the associated data shared with the panel's pairing
// page. Throws Error "Connexion chiffrée invalide." when the lengths or the authentication fail,
// "Connexion invalide." when the opened text is no JSON object.
Value OpenPairingEnvelope(const PairingSecret& secret, const Value& envelope, std::string_view label);

}  // namespace vornex
