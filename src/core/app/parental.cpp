/*
 * Turns a PIN and its salt into the Base64 text kept in the account's preferences, and checks the
 * form of a PIN. OpenSSL's HMAC does the rounds, each fed the digest of the one before, and a
 * failure in any of them throws rather than yield a partial hash.
 */
#include "core/app/parental.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

#include "core/base/crypto.hpp"
#include "core/base/patterns.hpp"

namespace vornex {
namespace {

// The stored hash carries no round count, so another value here makes every PIN already saved fail
// to match.
constexpr int kPinRounds = 150000;

struct MacContext {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

std::string pinHash(std::string_view pin, std::string_view salt) {
    // One keyed context reused for every round: the key schedule is set up once, not 150,000 times.
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr),
                                                          &EVP_MAC_free);
    if (!mac) throw std::runtime_error("HMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, MacContext> context(EVP_MAC_CTX_new(mac.get()));
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digestName, 0),
                           OSSL_PARAM_construct_end()};
    const auto* key = reinterpret_cast<const unsigned char*>(pin.data());
    if (!context || !EVP_MAC_init(context.get(), key, pin.size(), params))
        throw std::runtime_error("HMAC-SHA-256 failed");

    std::string value(salt);
    unsigned char digest[32];
    for (int round = 0; round < kPinRounds; ++round) {
        std::size_t length = 0;
        // The null key keeps the key and digest set above and only restarts the MAC; round 0
        // follows the first init directly.
        if (round > 0 && !EVP_MAC_init(context.get(), nullptr, 0, nullptr))
            throw std::runtime_error("HMAC-SHA-256 failed");
        if (!EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(value.data()),
                            value.size()) ||
            !EVP_MAC_final(context.get(), digest, &length, sizeof digest))
            throw std::runtime_error("HMAC-SHA-256 failed");
        // Round 0 hashed the salt, whatever its length; the later ones hash these 32 raw bytes.
        value.assign(reinterpret_cast<const char*>(digest), length);
    }
    return Base64Encode(value);
}

bool IsPinForm(std::string_view pin) {
    constexpr std::size_t kShortest = 4;
    constexpr std::size_t kLongest = 8;
    return pin.size() >= kShortest && pin.size() <= kLongest && IsNumericID(pin);
}

}  // namespace vornex
