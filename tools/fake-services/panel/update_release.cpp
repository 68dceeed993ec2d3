/*
 * Publishes one of two files prepared at construction, the given package or one that is no
 * package, and damages a copy at download time when asked. form_ drives both: not_deb swaps the
 * published file and with it the digest and size, while corrupt, short and long keep the good
 * record and alter just the bytes sent. record and download take mu_ before they read form_, so
 * each answer follows a single form.
 */
#include "panel/update_release.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace vornex::fake {
namespace {

std::string sha256Hex(const std::string& bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// A file as long as a package that is no Debian package (an executable of another system).
std::string notAPackage(std::size_t size) {
    std::string bytes = "MZ";
    // Padding keeps the MZ start: a size of 500 gives 2000 bytes, 5000 gives 5000.
    bytes.resize(std::max<std::size_t>(size, 2000), 'x');
    return bytes;
}

}  // namespace

UpdateRelease::UpdateRelease(std::string package, json::object published)
    : package_(describe(package)),
      notPackage_(describe(notAPackage(package.size()))),
      record_(std::move(published)) {}

UpdateRelease::Published UpdateRelease::describe(std::string bytes) {
    // Hashed first, since the next line moves the bytes away.
    std::string digest = sha256Hex(bytes);
    return {std::move(bytes), std::move(digest)};
}

const UpdateRelease::Published& UpdateRelease::published() const {
    return form_ == "not_deb" ? notPackage_ : package_;
}

std::optional<json::object> UpdateRelease::record() const {
    if (record_.empty()) return std::nullopt;
    std::lock_guard lock(mu_);
    json::object record = record_;
    // Set after the copy, so they replace any sha256 or size the scenario gave.
    record["sha256"] = published().sha256;
    record["size"] = static_cast<std::int64_t>(published().bytes.size());
    return record;
}

std::optional<std::string> UpdateRelease::download(std::string_view sha) const {
    std::lock_guard lock(mu_);
    if (record_.empty() || sha != published().sha256) return std::nullopt;
    std::string bytes = published().bytes;
    // Flips one bit of the middle byte: the length still matches the record, the digest no longer
    // does.
    if (form_ == "corrupt") bytes[bytes.size() / 2] ^= 0x20;
    if (form_ == "short") bytes.pop_back();
    if (form_ == "long") bytes.push_back('\n');
    return bytes;
}

bool UpdateRelease::setForm(std::string_view form) {
    // An unknown form leaves the current one in place.
    if (form != "good" && form != "corrupt" && form != "short" && form != "long" && form != "not_deb")
        return false;
    std::lock_guard lock(mu_);
    form_ = std::string(form);
    return true;
}

void UpdateRelease::reset() {
    std::lock_guard lock(mu_);
    form_ = "good";
}

}  // namespace vornex::fake
