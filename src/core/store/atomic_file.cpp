#include "core/store/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/store/disk_error.hpp"
#include "core/store/stale_files.hpp"

namespace vornex {
namespace {

// Owns a descriptor so that every failure path closes it.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Reports the error of close itself, which may be the first sign of a failed write.
    int release() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) ThrowDiskError(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void writeDurably(FileHandle& file, std::string_view bytes) {
    writeAll(file.get(), bytes);
    if (::fsync(file.get()) != 0) ThrowDiskError(errno);
    if (file.release() != 0) ThrowDiskError(errno);
}

// Makes the rename itself survive a power cut; a failure here changes nothing already visible.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    EnsurePrivateFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ThrowDiskError(errno);
    if (!std::filesystem::is_directory(folder, ec)) ThrowDiskError(ENOTDIR);
}

void ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = TemporaryPathFor(path);
    FileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) ThrowDiskError(errno);
    try {
        writeDurably(file, bytes);
        if (::rename(temporary.c_str(), path.c_str()) != 0) ThrowDiskError(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) ThrowDiskError(errno, false);
    std::string bytes;
    char chunk[65536];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            ThrowDiskError(code, false);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace vornex
