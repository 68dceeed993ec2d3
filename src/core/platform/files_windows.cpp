#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <random>
#include <utility>

#include "core/platform/files.hpp"

// Owner-only files and folders carry an access list of their own that admits the user running the
// program and nobody else, not the one they would inherit from the folder above.

namespace vornex::platform {
namespace {

// The codes the core tells apart, as portable conditions; the rest as the system's own.
std::error_code errorOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        case ERROR_ACCESS_DENIED:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        default:
            return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code lastError() {
    return errorOf(GetLastError());
}

// A read of a folder's handle is an invalid function.
std::error_code readError() {
    const DWORD code = GetLastError();
    return code == ERROR_INVALID_FUNCTION ? std::make_error_code(std::errc::is_a_directory) : errorOf(code);
}

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The security descriptor "full access for this user alone"; folders hand it down to what they hold.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder) {
        const std::wstring user = userSid();
        const std::wstring text = L"D:P(A;" + std::wstring(folder ? L"OICI" : L"") + L";FA;;;" + user + L")";
        if (!user.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                 text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
            attributes_ = {sizeof attributes_, descriptor_, FALSE};
    }
    ~OwnerOnly() { LocalFree(descriptor_); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // Nothing when the user is unknown: the file then takes the folder's access list.
    SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

private:
    static std::wstring userSid() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
        alignas(TOKEN_USER) char buffer[256];
        DWORD length = 0;
        std::wstring text;
        LPWSTR sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
        CloseHandle(token);
        return text;
    }

    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

File::~File() {
    if (handle_ != kClosed) CloseHandle(handleOf(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) CloseHandle(handleOf(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

// Files are shared for deleting and renaming too, as POSIX names are: a sweep may remove a folder
// whose files are still open, and a lock file takes its name while held.
File File::CreateNew(const std::filesystem::path& path, std::error_code& error) {
    OwnerOnly security(false);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, security.get(),
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? lastError() : std::error_code();
    return File(handle == INVALID_HANDLE_VALUE ? kClosed : reinterpret_cast<std::intptr_t>(handle));
}

File File::OpenForReading(const std::filesystem::path& path, std::error_code& error, Links links) {
    // Folders open too, as they do on Linux: reading one then fails as "Is a directory".
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                        (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return File();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (links == Links::Refuse && GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return File();
    }
    error = {};
    return File(reinterpret_cast<std::intptr_t>(handle));
}

File File::OpenForOverwrite(const std::filesystem::path& path, std::error_code& error) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return File();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return File();
    }
    error = {};
    return File(reinterpret_cast<std::intptr_t>(handle));
}

std::error_code File::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(handle_), bytes.data(), want, &written, nullptr)) return lastError();
        if (written == 0) return std::make_error_code(std::errc::no_space_on_device);
        bytes.remove_prefix(written);
    }
    return {};
}

std::size_t File::Read(char* into, std::size_t size, std::error_code& error) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    error = ReadFile(handleOf(handle_), into, want, &got, nullptr) ? std::error_code() : readError();
    return got;
}

std::size_t File::ReadAt(char* into, std::size_t size, std::int64_t offset, std::error_code& error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handleOf(handle_), into, want, &got, &at)) {
        error = {};
    } else {
        const DWORD code = GetLastError();
        error = code == ERROR_HANDLE_EOF ? std::error_code() : readError();
    }
    return got;
}

std::uint64_t File::Size(std::error_code& error) const {
    LARGE_INTEGER size{};
    error = GetFileSizeEx(handleOf(handle_), &size) ? std::error_code() : lastError();
    return error ? 0 : static_cast<std::uint64_t>(size.QuadPart);
}

// Windows forgets no single file's pages on request.
void File::ForgetCachedPages() {}

std::error_code File::Truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &end, sizeof end)
               ? std::error_code()
               : lastError();
}

std::error_code File::Flush() {
    return FlushFileBuffers(handleOf(handle_)) ? std::error_code() : lastError();
}

bool File::TryLock() {
    OVERLAPPED whole{};
    return LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole);
}

std::error_code File::Close() {
    HANDLE handle = handleOf(std::exchange(handle_, kClosed));
    return CloseHandle(handle) ? std::error_code() : lastError();
}

std::error_code ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::error_code()
               : lastError();
}

// Windows swaps no two names in one step.
std::error_code ExchangeWith(const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::operation_not_supported);
}

// MOVEFILE_WRITE_THROUGH has already made the rename durable.
std::error_code FlushFolder(const std::filesystem::path&) {
    return {};
}

std::error_code MakeOwnerOnlyFolder(const std::filesystem::path& folder) {
    OwnerOnly security(true);
    return CreateDirectoryW(folder.c_str(), security.get()) ? std::error_code() : lastError();
}

std::filesystem::path MakeTempFolder(const std::filesystem::path& parent, std::string_view prefix,
                                     std::error_code& error) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
        const std::filesystem::path folder = parent / name;
        error = MakeOwnerOnlyFolder(folder);
        if (!error) return folder;
        if (error != std::errc::file_exists) return {};
    }
    return {};
}

// The folders swept live in the user's own temporary folder, which only that user can write in.
std::optional<std::chrono::system_clock::time_point> OwnFolderChanged(const std::filesystem::path& folder) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;
    // 100 ns steps since 1601.
    const std::int64_t ticks = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                               info.ftLastWriteTime.dwLowDateTime;
    const std::int64_t unixSeconds = ticks / 10'000'000 - 11'644'473'600;
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromText(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vornex::platform
