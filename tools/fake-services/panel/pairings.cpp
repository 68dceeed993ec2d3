/*
 * Plays the server side of a pairing by short-lived envelope. create() stores the hash of a key
 * under a new id and returns a poll token; approve() receives the key, checks it against that hash
 * and seals the credentials with it; poll() hands the sealed envelope to the holder of the token.
 * The pairings live in one map guarded by mu_, and expired ones are refused but stay there until
 * clear(). Time comes in as `now`, in seconds, so the caller decides what has expired.
 */
#include "panel/pairings.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace vornex::fake {
namespace {

// Shared with the pairing page: the associated data of every envelope.
constexpr std::string_view kPairLabel = VORNEX_PAIR_LABEL;
constexpr long long kLifetimeSeconds = 300;
// Counted in hex characters, so create() draws 13 random bytes for it.
constexpr std::size_t kIDPrefix = 26;

// Lower case matters: approve() compares this text with the stored hash, and lowerHex lets no
// upper-case hash in.
std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // RAND_bytes returns 1 on success; anything else stops here rather than handing out the
    // zero-filled buffer as a token or IV.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

std::string hex(const std::string& bytes) {
    return hexOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string sha256Hex(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return hexOf(digest.data(), digest.size());
}

// Strict on purpose of the comparison by text: an odd length or an upper-case digit gives nullopt,
// so "1f" is byte 31 and "1F" is refused. Empty text gives an empty string, not nullopt.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

bool lowerHex(const json::value& value, std::size_t length) {
    return value.is_string() && value.get_string().size() == length && unhex(value.get_string()).has_value();
}

// AES-256-GCM as the pairing page seals: 12-byte IV, 16-byte tag kept apart.
struct Sealed {
    std::string ciphertext;
    std::string tag;
};

// Only pointers to key and iv reach OpenSSL, so the caller must bring 32 and 12 bytes.
Sealed seal(const std::string& key, const std::string& iv, const std::string& plaintext, std::string_view label) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    auto in = [](std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    Sealed sealed{std::string(plaintext.size(), '\0'), std::string(16, '\0')};
    int length = 0;
    // The order is fixed by GCM: the label goes in first, with no output buffer, as associated
    // data, then the plaintext, and the tag can be read only after the final call. 12 bytes is
    // OpenSSL's default IV length for GCM, so it is not set. GCM adds no padding, so the
    // ciphertext is as long as the plaintext and the final call has nothing to write.
    bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, in(key), in(iv)) == 1 &&
              EVP_EncryptUpdate(context.get(), nullptr, &length, in(label), static_cast<int>(label.size())) == 1 &&
              EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.ciphertext.data()), &length,
                                in(plaintext), static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(context.get(), nullptr, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.tag.data()) == 1;
    if (!ok) throw std::runtime_error("AES-GCM failed");
    return sealed;
}

PairingAnswer refusal(int status, std::string message) {
    return {status, json::object{{"error", std::move(message)}}};
}

}  // namespace

// An empty name means no spoiling, while an unknown one gives nullopt so that the caller can tell
// a typing error from it.
std::optional<Pairings::Spoiler> Pairings::spoilerNamed(std::string_view name) {
    if (name.empty() || name == "none") return Spoiler::None;
    if (name == "wrong_label") return Spoiler::WrongLabel;
    if (name == "flipped_byte") return Spoiler::FlippedByte;
    if (name == "short_tag") return Spoiler::ShortTag;
    if (name == "expired") return Spoiler::Expired;
    return std::nullopt;
}

PairingAnswer Pairings::create(const json::object& body, long long now) {
    if (!lowerHex(member(body, "approve_hash"), 64)) return refusal(400, "approve_hash attendu.");
    const json::value& label = member(body, "label");
    if (!label.is_string() || label.get_string().empty()) return refusal(400, "label attendu.");
    // A 26-character prefix of its own, then the short code the telephone shows.
    const std::string id = hex(randomBytes(kIDPrefix / 2)) + hex(randomBytes(3));
    // Only the hash is known at this point; the key itself arrives with approve(). The envelope
    // starts empty, which poll() reports as pending.
    Pairing pairing{textOf(member(body, "approve_hash")), textOf(label), hex(randomBytes(16)),
                    now + kLifetimeSeconds, std::nullopt};
    std::lock_guard lock(mu_);
    pairings_[id] = pairing;
    return {200, json::object{{"id", id}, {"poll_token", pairing.pollToken}, {"expires_at", pairing.expiresAt}}};
}

PairingAnswer Pairings::poll(const json::object& body, long long now) {
    std::lock_guard lock(mu_);
    auto found = pairings_.find(textOf(member(body, "id")));
    const json::value& token = member(body, "poll_token");
    // An unknown id and a wrong token get the same answer, so the reply does not reveal which ids
    // exist. The end check comes first because the token comparison reads the entry.
    if (found == pairings_.end() || !token.is_string() || token.get_string() != found->second.pollToken)
        return refusal(404, "Appairage inconnu.");
    Pairing& pairing = found->second;
    // The last second still counts: a pairing created at 1000 expires at 1300, is answered at 1300
    // and gets 410 from 1301 on.
    if (now > pairing.expiresAt) return refusal(410, "Appairage expiré.");
    if (!pairing.envelope) return {200, json::object{{"pending", true}, {"expires_at", pairing.expiresAt}}};
    // The envelope is handed out once. The reset is needed because an optional still holds a value
    // after its content is moved out; later polls then answer pending again.
    json::object envelope = std::move(*pairing.envelope);
    pairing.envelope.reset();
    return {200, json::object{{"pending", false}, {"envelope", std::move(envelope)}}};
}

PairingAnswer Pairings::approve(const std::string& id, const std::string& key, const json::object& credentials,
                                Spoiler spoiler, long long now) {
    std::lock_guard lock(mu_);
    auto found = pairings_.find(id);
    if (found == pairings_.end()) return refusal(404, "Appairage inconnu.");
    Pairing& pairing = found->second;
    std::optional<std::string> keyBytes = unhex(key);
    // The key is 64 hex digits for 32 bytes. The hash is taken over the hex text, not the decoded
    // bytes, so create() must be given a hash made the same way.
    if (!keyBytes || keyBytes->size() != 32 || sha256Hex(key) != pairing.approveHash)
        return refusal(403, "Clé d’appairage refusée.");
    if (now > pairing.expiresAt) return refusal(410, "Appairage expiré.");

    // A new IV for each approval, because GCM must not reuse one under the same key. Approving
    // again replaces an envelope not yet collected.
    const std::string iv = randomBytes(12);
    const std::string otherLabel = "VORNEX-PAIR-v0";
    // With WrongLabel the encryption itself is sound but bound to other associated data, so
    // opening it with kPairLabel fails the tag check.
    Sealed sealed = seal(*keyBytes, iv, toJson(credentials),
                         spoiler == Spoiler::WrongLabel ? std::string_view(otherLabel) : kPairLabel);
    // The remaining spoilers act after sealing. A flipped bit no longer fits the tag, and a
    // shortened tag has 15 bytes, 30 hex digits.
    if (spoiler == Spoiler::FlippedByte && !sealed.ciphertext.empty()) sealed.ciphertext[0] ^= 0x01;
    if (spoiler == Spoiler::ShortTag) sealed.tag.pop_back();
    // Set after the expiry check above, so this approval still succeeds and the next poll gets
    // 410.
    if (spoiler == Spoiler::Expired) pairing.expiresAt = now - 1;
    pairing.envelope = json::object{{"iv", hex(iv)}, {"tag", hex(sealed.tag)}, {"ciphertext", hex(sealed.ciphertext)}};
    return {200, json::object{{"label", pairing.label}}};
}

json::array Pairings::all() const {
    std::lock_guard lock(mu_);
    json::array list;
    // "approved" is true while an envelope is waiting and turns false again once poll() has taken
    // it. Poll tokens and hashes are left out of the list.
    for (const auto& [id, pairing] : pairings_)
        list.push_back(json::object{{"id", id},
                                    {"label", pairing.label},
                                    {"expires_at", pairing.expiresAt},
                                    {"approved", pairing.envelope.has_value()}});
    return list;
}

void Pairings::clear() {
    std::lock_guard lock(mu_);
    pairings_.clear();
}

}  // namespace vornex::fake
