#include "core/store/atomic_file.hpp"

#include <string>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/platform/files.hpp"
#include "core/store/disk_error.hpp"
#include "core/store/stale_files.hpp"

namespace vornex {
namespace {

void writeDurably(platform::File& file, std::string_view bytes) {
    if (const auto error = file.WriteAll(bytes)) ThrowDiskError(error);
    if (const auto error = file.Flush()) ThrowDiskError(error);
    if (const auto error = file.Close()) ThrowDiskError(error);
}

}  // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    EnsurePrivateFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
    if (const auto error = platform::MakeOwnerOnlyFolder(folder); error && error != std::errc::file_exists)
        ThrowDiskError(error);
    if (!std::filesystem::is_directory(folder, ec)) ThrowDiskError(std::make_error_code(std::errc::not_a_directory));
}

void ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = TemporaryPathFor(path);
    std::error_code error;
    platform::File file = platform::File::CreateNew(temporary, error);
    if (error) ThrowDiskError(error);
    try {
        writeDurably(file, bytes);
        if (const auto renamed = platform::ReplaceWith(temporary, path)) ThrowDiskError(renamed);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    // Makes the rename itself survive a power cut; a failure here changes nothing already visible.
    platform::FlushFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    platform::File file = platform::File::OpenForReading(path, error);
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    if (error) ThrowDiskError(error, false);
    std::string bytes;
    char chunk[65536];
    while (const std::size_t n = file.Read(chunk, sizeof chunk, error)) bytes.append(chunk, n);
    if (error) ThrowDiskError(error, false);
    return bytes;
}

}  // namespace vornex
