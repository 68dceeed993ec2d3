#pragma once
// Hashes, random identifiers, authenticated encryption and the two byte-to-text encodings.
// Byte sequences travel as std::string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace vornex {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string Hash(std::string_view text);
// `n` bytes from the operating system's random source as 2·n lower-case hexadecimal characters.
// A failure of the random source ends the process.
std::string Random(std::size_t n);
// `n` raw random bytes (same source, same failure rule).
std::string RandomBytes(std::size_t n);
// Current time in whole seconds since 1970-01-01 UTC.
std::int64_t Now();

// Raw 32-byte digests.
std::string SHA256(std::string_view data);
std::string HMACSHA256(std::string_view key, std::string_view data);

// SHA-256 of bytes that arrive in pieces, for files hashed while they are written.
class SHA256Stream {
public:
    SHA256Stream();
    ~SHA256Stream();
    SHA256Stream(const SHA256Stream&) = delete;
    SHA256Stream& operator=(const SHA256Stream&) = delete;

    void Add(std::string_view data);
    // The digest of everything added, as Hash writes it; call once.
    std::string HexDigest();

private:
    ::evp_md_ctx_st* context_;
};

// AES-256-GCM with a 32-byte key and a 12-byte nonce. Seal answers ciphertext followed by the
// 16-byte tag; Open answers the plaintext, or nothing when the key, nonce, data or tag do not match.
std::string AESGCMSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                       std::string_view additional = {});
// AESGCMSeal's output appended to `out`: after a header without copying the result again, and
// into memory kept from one large seal to the next.
void AESGCMSealAppend(std::string& out, std::string_view key, std::string_view nonce,
                      std::string_view plaintext, std::string_view additional = {});
std::optional<std::string> AESGCMOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                                      std::string_view additional = {});

// Standard Base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Nothing on malformed input (wrong alphabet, length or padding); surrounding white space is not accepted.
std::optional<std::string> Base64Decode(std::string_view text);
// Lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);
// Accepts either case; nothing on odd length or other characters.
std::optional<std::string> HexDecode(std::string_view text);
// Comparison whose time does not depend on where the inputs differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace vornex
