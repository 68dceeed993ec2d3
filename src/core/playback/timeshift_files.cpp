/*
 * Does the disk work of a timeshift recording through POSIX calls: a private folder, and a part
 * file that owns one descriptor. PartFile needs a successful Create before Write, and can be
 * reused because Create closes the previous descriptor first.
 */
#include "core/playback/timeshift_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

[[noreturn]] void throwDiskError(const std::filesystem::path& path, int code) {
    throw Error("Le tampon du direct ne peut pas écrire sur le disque (" + path.string() +
                ") : " + std::strerror(code));
}

}  // namespace

std::filesystem::path MakeTimeshiftFolder() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    // mkdtemp replaces the X characters in place, so this must be a writable string; afterwards it
    // holds the real folder name.
    std::string pattern = (temp / "vornex-timeshift-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        // Saved at once, since building the message could overwrite errno.
        const int code = errno;
        throw Error("Le dossier temporaire du tampon du direct ne peut pas être créé : " +
                    std::string(std::strerror(code)));
    }
    return pattern;
}

void RemoveTimeshiftFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    // The detached thread outlives this call and therefore holds its own copy of the path. After
    // the third failure it gives up silently.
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
    // O_EXCL makes an existing file an error instead of overwriting it, and O_CLOEXEC keeps the
    // descriptor from programs started later.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throwDiskError(path, errno);
    path_ = path;
}

void PartFile::Write(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and is reported as a full disk; retrying it could loop
        // forever.
        if (written <= 0) throwDiskError(path_, written < 0 ? errno : ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void PartFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a second Close, or the destructor after one, does nothing.
    fd_ = -1;
}

}  // namespace vornex
