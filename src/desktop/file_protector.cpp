#include "desktop/file_protector.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/atomic_file.hpp"

namespace vornex {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kDerivationLabel = "VORNEX Player protection v1";
constexpr std::string_view kUnreadable = "Données protégées illisibles.";
constexpr std::string_view kMissingKey = "Clé de protection introuvable.";
constexpr std::string_view kDamagedKey = "Clé de protection endommagée.";

std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

[[noreturn]] void failWith(std::string_view operation, const std::filesystem::path& path, int code) {
    throw Error(std::string(operation) + " " + path.string() + ": " + std::strerror(code));
}

void writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) failWith("open", path, errno);
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    int code = errno;
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        failWith("write", path, code);
    }
}

}  // namespace

ProtectorBinding CurrentBinding() {
    std::string machine = firstLineOf("/etc/machine-id");
    if (machine.empty()) machine = firstLineOf("/var/lib/dbus/machine-id");
    return {machine, std::to_string(::getuid())};
}

std::filesystem::path DefaultKeyFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base =
        data && *data ? std::filesystem::path(data) : homeFolder() / ".local" / "share";
    return base / "VORNEX Player";
}

FileProtector::FileProtector(std::filesystem::path keyFolder, ProtectorBinding binding)
    : keyFolder_(std::move(keyFolder)), binding_(std::move(binding)) {}

std::string FileProtector::Protect(std::string_view plain) {
    const std::string derived = key(true);
    const std::string header(1, static_cast<char>(kVersion));
    const std::string nonce = RandomBytes(kNonceBytes);
    return header + nonce + AESGCMSeal(derived, nonce, plain, header);
}

std::string FileProtector::Unprotect(std::string_view protectedBytes) {
    if (protectedBytes.size() < 1 + kNonceBytes + kTagBytes ||
        static_cast<unsigned char>(protectedBytes[0]) != kVersion)
        throw Error(std::string(kUnreadable));
    const std::string derived = key(false);
    auto plain = AESGCMOpen(derived, protectedBytes.substr(1, kNonceBytes),
                            protectedBytes.substr(1 + kNonceBytes), protectedBytes.substr(0, 1));
    if (!plain) throw Error(std::string(kUnreadable));
    return std::move(*plain);
}

std::string FileProtector::key(bool create) {
    std::lock_guard lock(mu_);
    if (derived_) return *derived_;
    std::optional<std::string> stored = readKeyFile();
    if (!stored && !create) throw Error(std::string(kMissingKey));
    if (!stored) stored = createKeyFile();
    std::string context(kDerivationLabel);
    context += '\n' + binding_.machineID + '\n' + binding_.userID;
    derived_ = HMACSHA256(*stored, context);
    return *derived_;
}

std::optional<std::string> FileProtector::readKeyFile() const {
    const auto path = keyFolder_ / kKeyFileName;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing) && !missing) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) failWith("open", path, errno);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string key = std::move(bytes).str();
    if (key.size() != kKeyBytes) throw Error(std::string(kDamagedKey));
    return key;
}

// Written beside its final name and linked into place, so that two processes starting together
// agree on one key and nobody ever reads a half-written one.
std::string FileProtector::createKeyFile() const {
    EnsurePrivateFolder(keyFolder_);
    const auto path = keyFolder_ / kKeyFileName;
    const auto temporary = keyFolder_ / (std::string(kKeyFileName) + "." + Random(6) + ".tmp");
    const std::string key = RandomBytes(kKeyBytes);
    writeNewFile(temporary, key);
    int linked = ::link(temporary.c_str(), path.c_str());
    int code = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return key;
    if (code != EEXIST) failWith("link", path, code);
    auto existing = readKeyFile();
    if (!existing) throw Error(std::string(kMissingKey));
    return *existing;
}

}  // namespace vornex
