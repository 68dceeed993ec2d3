/*
 * Wraps OpenSSL's hashing, HMAC, random and AES-256-GCM calls behind functions that take string
 * views and return strings, and adds hand-written Base64 and hexadecimal conversions. The textual
 * forms are built on the raw ones: Hash and HexDigest pass raw digests through HexEncode, and
 * Random does the same with RandomBytes. AESGCMSeal delegates to AESGCMSealAppend, whose layout of
 * ciphertext then tag is what AESGCMOpen takes apart. Failures are reported in three ways: OpenSSL
 * errors while hashing or sealing throw, input that cannot be decoded or opened gives an empty
 * optional, and a failing random source aborts the process.
 */
#include "core/base/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/base/text.hpp"

namespace vornex {
namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// OpenSSL takes int lengths; larger inputs go through in pieces.
constexpr std::size_t chunkSize = 1 << 30;

// OpenSSL works on unsigned char. This overload gives a read-only view; the one for std::string
// gives writable memory, valid until the string is resized.
const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The returned pointer is never null, and its deleter frees the OpenSSL context on early returns
// and exceptions too.
CipherContext newCipherContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw std::bad_alloc();
    return context;
}

// Feeds `input` through the cipher into `output` (same length for GCM); false on an OpenSSL failure.
bool cipherUpdate(EVP_CIPHER_CTX* context, std::string_view input, unsigned char* output) {
    // GCM accepts its input over several updates with the same result as one. Empty input skips
    // the loop and counts as success.
    for (std::size_t done = 0; done < input.size(); done += chunkSize) {
        int length = static_cast<int>(std::min(chunkSize, input.size() - done));
        int written = 0;
        // A null output tells OpenSSL that the input is additional data: it is authenticated but
        // produces no ciphertext.
        if (EVP_CipherUpdate(context, output ? output + done : nullptr, &written, bytes(input) + done,
                             length) != 1)
            return false;
    }
    return true;
}

// Must run after the key and nonce are set and before the first plaintext or ciphertext, because
// GCM authenticates the additional data first.
bool addAdditional(EVP_CIPHER_CTX* context, std::string_view additional) {
    return additional.empty() || cipherUpdate(context, additional, nullptr);
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a Base64 character, or -1 for one outside the alphabet, '=' included.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string SHA256(std::string_view data) {
    std::string digest(32, '\0');
    if (EVP_Digest(data.data(), data.size(), bytes(digest), nullptr, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

SHA256Stream::SHA256Stream() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // A destructor does not run when its constructor throws, so the context is released here.
        // Freeing null is harmless.
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 failed");
    }
}

SHA256Stream::~SHA256Stream() {
    EVP_MD_CTX_free(context_);
}

void SHA256Stream::Add(std::string_view data) {
    if (EVP_DigestUpdate(context_, data.data(), data.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

// Finalising ends the OpenSSL computation, so neither Add nor a second HexDigest may follow on
// this object.
std::string SHA256Stream::HexDigest() {
    std::string digest(32, '\0');
    if (EVP_DigestFinal_ex(context_, bytes(digest), nullptr) != 1) throw std::runtime_error("SHA-256 failed");
    return HexEncode(digest);
}

std::string Hash(std::string_view text) {
    return HexEncode(SHA256(text));
}

std::string HMACSHA256(std::string_view key, std::string_view data) {
    std::string digest(32, '\0');
    unsigned int length = 0;
    // HMAC takes the key length as an int, so the size is checked before the cast; the data length
    // is a size_t and needs no such limit.
    if (key.size() > INT_MAX || !HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data),
                                      data.size(), bytes(digest), &length))
        throw std::runtime_error("HMAC-SHA-256 failed");
    return digest;
}

std::string RandomBytes(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t done = 0; done < n; done += chunkSize) {
        int length = static_cast<int>(std::min(chunkSize, n - done));
        if (RAND_bytes(bytes(out) + done, length) != 1) {
            // Identifiers and keys made from a failing source would not be secret: stop here.
            std::fputs("vornex: the system random source failed\n", stderr);
            std::abort();
        }
    }
    return out;
}

std::string Random(std::size_t n) {
    return HexEncode(RandomBytes(n));
}

std::int64_t Now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string AESGCMSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                       std::string_view additional) {
    std::string sealed;
    AESGCMSealAppend(sealed, key, nonce, plaintext, additional);
    return sealed;
}

// The nonce must never repeat under one key, or GCM loses both secrecy and authenticity. None of
// the views may point into `out`, since the resize can move its memory.
void AESGCMSealAppend(std::string& out, std::string_view key, std::string_view nonce,
                      std::string_view plaintext, std::string_view additional) {
    if (key.size() != keySize || nonce.size() != nonceSize)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    // Allocated before `out` grows, so a failed allocation leaves the caller's string untouched.
    auto context = newCipherContext();
    const std::size_t start = out.size();
    out.resize(start + plaintext.size() + tagSize);
    unsigned char* const ciphertext = bytes(out) + start;
    int finalLength = 0;
    // The order matters: the tag exists only after the final call. GCM's final step writes no
    // bytes, so pointing it at the tag's place is harmless.
    bool ok =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
        addAdditional(context.get(), additional) && cipherUpdate(context.get(), plaintext, ciphertext) &&
        EVP_EncryptFinal_ex(context.get(), ciphertext + plaintext.size(), &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, ciphertext + plaintext.size()) == 1;
    if (!ok) {
        // Cuts off the partial output, leaving what the caller had before.
        out.resize(start);
        throw std::runtime_error("AES-256-GCM encryption failed");
    }
}

std::optional<std::string> AESGCMOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                                      std::string_view additional) {
    // The size check also keeps the subtraction below from wrapping. Exactly 16 bytes is valid: an
    // empty plaintext whose tag is still verified.
    if (key.size() != keySize || nonce.size() != nonceSize || sealed.size() < tagSize) return std::nullopt;
    auto ciphertext = sealed.substr(0, sealed.size() - tagSize);
    std::array<unsigned char, tagSize> tag{};
    std::copy_n(bytes(sealed) + ciphertext.size(), tagSize, tag.begin());

    auto context = newCipherContext();
    std::string plaintext(ciphertext.size(), '\0');
    int finalLength = 0;
    // The tag has to be set before the final call, which is where it is compared. Until that
    // succeeds the decrypted bytes are unauthenticated.
    bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
              addAdditional(context.get(), additional) &&
              cipherUpdate(context.get(), ciphertext, bytes(plaintext)) &&
              EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + plaintext.size(), &finalLength) == 1;
    if (!ok) {
        // Wipes the unauthenticated plaintext before its memory is freed; OPENSSL_cleanse is not
        // optimised away as a plain fill could be.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

std::string Base64Encode(std::string_view input) {
    std::string out;
    out.reserve((input.size() + 2) / 3 * 4);
    const unsigned char* in = bytes(input);
    std::size_t i = 0;
    for (; i + 3 <= input.size(); i += 3) {
        std::uint32_t group = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        out += base64Alphabet[group >> 18 & 63];
        out += base64Alphabet[group >> 12 & 63];
        out += base64Alphabet[group >> 6 & 63];
        out += base64Alphabet[group & 63];
    }
    std::size_t rest = input.size() - i;
    // One or two bytes remain, and the missing ones count as zero bits. "Ma" gives the group
    // 0x4D6100, whose digits 19, 22 and 4 are written "TWE=".
    if (rest > 0) {
        std::uint32_t group = in[i] << 16 | (rest == 2 ? in[i + 1] << 8 : 0);
        out += base64Alphabet[group >> 18 & 63];
        out += base64Alphabet[group >> 12 & 63];
        out += rest == 2 ? base64Alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so looking at the second to last is in
    // range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Padding positions count as zero. "TWE=" has three digits and yields two bytes;
            // "TQ==" has two and yields one.
            int value = j < digits ? base64Value(text[i + j]) : 0;
            if (value < 0) return std::nullopt;  // also catches '=' anywhere but the end
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        out += static_cast<char>(group >> 16 & 0xff);
        if (digits > 2) out += static_cast<char>(group >> 8 & 0xff);
        if (digits > 3) out += static_cast<char>(group & 0xff);
    }
    return out;
}

std::string HexEncode(std::string_view input) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(input.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes; 0xAF gives "af".
    for (unsigned char c : input) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> HexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        // One bad digit rejects the whole text, so no partial result is returned.
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

// Different lengths answer false at once, so only the contents are hidden from timing, not the
// length.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vornex
