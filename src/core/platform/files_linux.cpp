#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/platform/files.hpp"

namespace vornex::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

File::~File() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

File File::CreateNew(const std::filesystem::path& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = fd < 0 ? lastError() : std::error_code();
    return File(fd);
}

File File::OpenForReading(const std::filesystem::path& path, std::error_code& error, Links links) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0));
    error = fd < 0 ? lastError() : std::error_code();
    return File(fd);
}

File File::OpenForOverwrite(const std::filesystem::path& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    error = fd < 0 ? lastError() : std::error_code();
    return File(fd);
}

std::error_code File::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return lastError();
        if (written == 0) return std::make_error_code(std::errc::no_space_on_device);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::size_t File::Read(char* into, std::size_t size, std::error_code& error) {
    error = {};
    while (true) {
        const ssize_t got = ::read(static_cast<int>(handle_), into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = lastError();
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::size_t File::ReadAt(char* into, std::size_t size, std::int64_t offset, std::error_code& error) {
    error = {};
    while (true) {
        const ssize_t got = ::pread(static_cast<int>(handle_), into, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = lastError();
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

std::uint64_t File::Size(std::error_code& error) const {
    struct stat info {};
    error = ::fstat(static_cast<int>(handle_), &info) == 0 ? std::error_code() : lastError();
    return error ? 0 : static_cast<std::uint64_t>(info.st_size);
}

void File::ForgetCachedPages() {
    ::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_DONTNEED);
}

std::error_code File::Truncate(std::uint64_t size) {
    while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0)
        if (errno != EINTR) return lastError();
    return {};
}

std::error_code File::Flush() {
    return ::fsync(static_cast<int>(handle_)) == 0 ? std::error_code() : lastError();
}

bool File::TryLock() {
    return ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0;
}

std::error_code File::Close() {
    const int fd = static_cast<int>(std::exchange(handle_, kClosed));
    return ::close(fd) == 0 ? std::error_code() : lastError();
}

std::error_code ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code ExchangeWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat info {};
    if (::lstat(to.c_str(), &info) != 0) return lastError();
    // A folder, a link, another user's file or one with a second name keeps its place.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
        info.st_nlink != 1)
        return std::make_error_code(std::errc::operation_not_permitted);
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0 ? std::error_code()
                                                                                           : lastError();
}

std::error_code FlushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : lastError();
    ::close(fd);
    return error;
}

std::error_code MakeOwnerOnlyFolder(const std::filesystem::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0 ? std::error_code() : lastError();
}

std::filesystem::path MakeTempFolder(const std::filesystem::path& parent, std::string_view prefix,
                                     std::error_code& error) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = lastError();
        return {};
    }
    error = {};
    return pattern;
}

std::optional<std::chrono::system_clock::time_point> OwnFolderChanged(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(info.st_mtime);
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

std::filesystem::path PathFromText(std::string_view text) {
    return std::filesystem::path(text);
}

}  // namespace vornex::platform
