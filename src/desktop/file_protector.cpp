/*
 * Encrypts and decrypts byte strings under a key derived from a key file and the binding given at
 * construction. Both directions go through key(), which reads the file on first need, derives the
 * working key and keeps it for later calls. Only the protecting direction lets key() create a file
 * that is absent. A key file is checked for type, owner, mode and length before its bytes are
 * used.
 */
#include "desktop/file_protector.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/atomic_file.hpp"
#include "desktop/user_folders.hpp"

namespace vornex {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::string_view kDerivationLabel = "VORNEX Player protection v1";
constexpr std::string_view kUnreadable = "Données protégées illisibles.";
constexpr std::string_view kMissingKey = "Clé de protection introuvable.";
constexpr std::string_view kDamagedKey = "Clé de protection endommagée.";
constexpr std::string_view kNoUserFolder = "Le dossier de données de l’utilisateur est inaccessible.";

// A file that cannot be opened gives an empty string, the same as an empty first line; callers
// cannot tell the two apart.
std::string firstLineOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

void writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL refuses a name already taken, and mode 0600 is what readKeyFile later demands of the
    // key, since a hard link shares the mode of its file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) ThrowFileError("open", path, errno);
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    int code = errno;
    // Flushed before the caller links the file, so the final name is not given to bytes still
    // waiting to reach the disk.
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        ThrowFileError("write", path, code);
    }
}

}  // namespace

ProtectorBinding CurrentBinding() {
    std::string machine = firstLineOf("/etc/machine-id");
    if (machine.empty()) machine = firstLineOf("/var/lib/dbus/machine-id");
    return {machine, std::to_string(::getuid())};
}

std::filesystem::path DefaultKeyFolder() {
    const auto data = XDGFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
    if (!data) throw Error(std::string(kNoUserFolder));
    return *data / "VORNEX Player";
}

FileProtector::FileProtector(std::filesystem::path keyFolder, ProtectorBinding binding)
    : keyFolder_(std::move(keyFolder)), binding_(std::move(binding)) {}

std::string FileProtector::Protect(std::string_view plain) {
    std::string out;
    ProtectInto(plain, out);
    return out;
}

// `plain` must not view `out`, which is overwritten before `plain` is sealed. The key is fetched
// first, so a key failure leaves `out` as it was.
void FileProtector::ProtectInto(std::string_view plain, std::string& out) {
    const std::string derived = key(true);
    const std::string header(1, static_cast<char>(kVersion));
    const std::string nonce = RandomBytes(kNonceBytes);
    out = header;
    out += nonce;
    // The version byte goes in as associated data: it stays readable but is covered by the tag,
    // and Unprotect must pass the same byte.
    AESGCMSealAppend(out, derived, nonce, plain, header);
}

std::string FileProtector::Unprotect(std::string_view protectedBytes) {
    // The shortest valid input is 1 + 12 + 16 = 29 bytes, an empty text. With 34 bytes, the nonce
    // is bytes 1 to 12 and the remaining 21 are 5 of ciphertext and 16 of tag.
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
    // Held through reading and creating the file, so threads sharing this object load one key. If
    // anything throws, `derived_` stays empty and the next call tries again.
    std::lock_guard lock(mu_);
    if (derived_) return *derived_;
    std::optional<std::string> stored = readKeyFile();
    if (!stored && !create) throw Error(std::string(kMissingKey));
    if (!stored) stored = createKeyFile();
    // The label, the order and the line breaks are all part of the derivation: changing any of
    // them makes bytes already protected unreadable.
    std::string context(kDerivationLabel);
    context += '\n' + binding_.machineID + '\n' + binding_.userID;
    derived_ = HMACSHA256(*stored, context);
    return *derived_;
}

std::optional<std::string> FileProtector::readKeyFile() const {
    const auto path = keyFolder_ / kKeyFileName;
    // Not followed through a link: the key is this file, checked as it is opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only a file that does not exist counts as missing. Other failures throw, so that key() does
    // not go on to create a key when one may be there.
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) ThrowFileError("open", path, errno);
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so the checks concern the very file that is
    // read below.
    if (::fstat(fd, &info) != 0) ThrowFileError("stat", path, errno);
    if (!S_ISREG(info.st_mode)) throw Error(std::string(kDamagedKey));
    if (info.st_uid != ::geteuid())
        throw Error("Clé de protection refusée : " + path.string() +
                    " appartient à un autre utilisateur. Supprimez-la ou rendez-la à votre compte.");
    // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 leaves 0.
    if ((info.st_mode & 077) != 0)
        throw Error("Clé de protection refusée : " + path.string() +
                    " est lisible par d’autres utilisateurs. Réservez-la à votre compte (chmod 600).");
    // One byte more than a key, so that a longer file shows: a 40-byte file reads as 33 and is
    // refused instead of being cut to 32.
    std::string key(kKeyBytes + 1, '\0');
    const ssize_t read = ::read(fd, key.data(), key.size());
    if (read < 0) ThrowFileError("read", path, errno);
    if (static_cast<std::size_t>(read) != kKeyBytes) throw Error(std::string(kDamagedKey));
    key.resize(kKeyBytes);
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
    // Unlike a rename, link fails when the name exists, so a key already in place is never
    // replaced. The errno is saved before unlink can change it.
    int linked = ::link(temporary.c_str(), path.c_str());
    int code = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return key;
    if (code != EEXIST) ThrowFileError("link", path, code);
    // Another process linked its key first: the one generated here is dropped and the winner's is
    // used, after the same checks as any stored key.
    auto existing = readKeyFile();
    if (!existing) throw Error(std::string(kMissingKey));
    return *existing;
}

}  // namespace vornex
