/*
 * Manages the folder and files of a recording on disk, with an flock telling live folders from
 * abandoned ones. The constructor creates a folder and holds its lock until destruction; the
 * system drops that lock if the process dies. A sweep tries to take the lock of each folder
 * bearing the prefix and deletes those it finds abandoned. The lock's owner does not delete the
 * folder: RemoveDVRFolder does that separately.
 */
#include "core/playback/dvr_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

[[noreturn]] void throwDiskError(const std::filesystem::path& path, int code) {
    throw Error("Le tampon du direct ne peut pas écrire sur le disque (" + path.string() +
                ") : " + std::strerror(code));
}

constexpr std::string_view kPrefix = "vornex-timeshift-";
constexpr const char* kLockName = "lock";
// A folder without its lock file is either being made right now or was left by a crash in between;
// only the second kind is this old.
constexpr auto kUnlockedAge = std::chrono::minutes(1);

std::filesystem::path tempFolder() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

// True when `folder` is ours and nobody holds its lock; the lock is then held until `held` closes.
bool abandoned(const std::filesystem::path& folder, int& held) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link bearing our prefix is not taken for a
    // folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    held = ::open((folder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) {
        const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
        // Only a missing lock file counts, not another open failure: a folder changed 30 seconds
        // ago stays, one changed two minutes ago goes.
        return errno == ENOENT && std::chrono::system_clock::now() - modified > kUnlockedAge;
    }
    // The lock belongs to the open file, not the process, so recordings of this same program are
    // refused here too.
    return ::flock(held, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

DVRFolder::DVRFolder() {
    // A mutable string, because mkdtemp writes the chosen name over the six X's.
    std::string pattern = (tempFolder() / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int code = errno;
        throw Error("Le dossier temporaire du tampon du direct ne peut pas être créé : " +
                    std::string(std::strerror(code)));
    }
    path_ = pattern;
    // Locked before it takes its name, so that a sweep never finds the lock file free.
    const std::filesystem::path draft = path_ / "lock.new";
    lock_ = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The order matters: the lock follows the open file through the rename, so "lock" appears
    // already held.
    const bool locked = lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) == 0 &&
                        ::rename(draft.c_str(), (path_ / kLockName).c_str()) == 0;
    if (!locked) {
        // Saved first, as the clean-up below may overwrite errno; the destructor does not run for
        // a constructor that throws.
        const int code = errno;
        if (lock_ >= 0) ::close(lock_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw Error("Le dossier temporaire du tampon du direct ne peut pas être créé : " +
                    std::string(std::strerror(code)));
    }
}

DVRFolder::~DVRFolder() {
    ::close(lock_);
}

void SweepDVRFolders(std::filesystem::path temp) {
    if (temp.empty()) temp = tempFolder();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
        if (!entry.path().filename().string().starts_with(kPrefix)) continue;
        int held = -1;
        if (abandoned(entry.path(), held)) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
        // Also reached when the lock was refused; after a deletion, closing releases the lock
        // taken by the sweep.
        if (held >= 0) ::close(held);
    }
}

void RemoveDVRFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    // Captures the path by copy because the detached thread outlives this call.
    std::thread([folder] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::error_code again;
            std::filesystem::remove_all(folder, again);
            if (!again) return;
        }
    }).detach();
}

void PartFile::Create(const std::filesystem::path& path) {
    Close();
    // O_EXCL refuses an existing file instead of overwriting it.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throwDiskError(path, errno);
    path_ = path;
}

void PartFile::Write(const char* bytes, std::size_t size) {
    while (size > 0) {
        // May take fewer bytes than asked: if 600 of 1,000 go out, the next pass writes the other
        // 400.
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        // A result of zero sets no errno, so it is reported as a full disk.
        if (written <= 0) throwDiskError(path_, written < 0 ? errno : ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void PartFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close, such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace vornex
