/*
 * Opens the credentials a telephone sealed under the pairing secret. The secret is generated as
 * hexadecimal, decoded for a single opening, and used to authenticate and decrypt the envelope
 * before anything is parsed. Key and plaintext sit in WipedBytes, so they are erased on return and
 * on every throw alike.
 */
#include "core/panel/pairing_envelope.hpp"

#include <openssl/crypto.h>

#include <optional>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kIVBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kInvalidEnvelope = "Connexion chiffrée invalide.";
constexpr std::string_view kInvalidCredentials = "Connexion invalide.";

// OPENSSL_cleanse is used since a plain memset on memory about to be released may be optimised
// away.
void wipe(std::string& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Wipes the bytes it holds when it goes, whichever way the opening ends.
struct WipedBytes {
    std::string bytes;
    ~WipedBytes() { wipe(bytes); }
};

std::string hexField(const Value& envelope, std::string_view key) {
    std::optional<std::string> bytes = HexDecode(Text(envelope[key]));
    if (!bytes) throw Error(std::string(kInvalidEnvelope));
    return std::move(*bytes);
}

}  // namespace

PairingSecret::PairingSecret() : hex_(Random(kSecretBytes)) {}

PairingSecret::~PairingSecret() {
    wipe(hex_);
}

Value OpenPairingEnvelope(const PairingSecret& secret, const Value& envelope, std::string_view label) {
    // A secret that fails to decode becomes an empty key, which the length check below rejects.
    WipedBytes key{HexDecode(secret.Hex()).value_or(std::string())};
    const std::string iv = hexField(envelope, "iv");
    const std::string tag = hexField(envelope, "tag");
    std::string sealed = hexField(envelope, "ciphertext");
    if (key.bytes.size() != kSecretBytes || iv.size() != kIVBytes || tag.size() != kTagBytes)
        throw Error(std::string(kInvalidEnvelope));
    // AESGCMOpen takes the tag as the last 16 bytes of the sealed text, while the envelope carries
    // it separately.
    sealed += tag;
    std::optional<std::string> opened = AESGCMOpen(key.bytes, iv, sealed, label);
    if (!opened) throw Error(std::string(kInvalidEnvelope));
    // The plaintext holds the password: wiped once read.
    WipedBytes plaintext{std::move(*opened)};
    wipe(*opened);  // a short text is copied, not moved
    Value credentials;
    try {
        credentials = ParseJSON(plaintext.bytes, Numbers::KeepLiteral);
    } catch (const std::exception&) {
        // Reached only after authentication succeeded, hence the different message: the envelope
        // was genuine but its content was not JSON.
        throw Error(std::string(kInvalidCredentials));
    }
    if (!credentials.isMap()) throw Error(std::string(kInvalidCredentials));
    return credentials;
}

}  // namespace vornex
