#include "core/store/atomic_file.hpp"

#include <string>
#include <system_error>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/platform/files.hpp"

namespace vornex {
namespace {

[[noreturn]] void fail(std::string_view operation, const std::filesystem::path& path, std::error_code error) {
    throw Error(std::string(operation) + " " + platform::PathText(path) + ": " + error.message());
}

void writeDurably(platform::File& file, const std::filesystem::path& path, std::string_view bytes) {
    if (const auto error = file.WriteAll(bytes)) fail("write", path, error);
    if (const auto error = file.Flush()) fail("sync", path, error);
    if (const auto error = file.Close()) fail("close", path, error);
}

}  // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    EnsurePrivateFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
    if (const auto error = platform::MakeOwnerOnlyFolder(folder); error && error != std::errc::file_exists)
        fail("mkdir", folder, error);
    if (!std::filesystem::is_directory(folder, ec))
        fail("mkdir", folder, std::make_error_code(std::errc::not_a_directory));
}

void ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = path;
    temporary += "." + Random(6) + ".tmp";
    std::error_code error;
    platform::File file = platform::File::CreateNew(temporary, error);
    if (error) fail("open", temporary, error);
    try {
        writeDurably(file, temporary, bytes);
        if (const auto renamed = platform::ReplaceWith(temporary, path)) fail("rename", temporary, renamed);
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
    if (error) fail("open", path, error);
    std::string bytes;
    char chunk[65536];
    while (const std::size_t n = file.Read(chunk, sizeof chunk, error)) bytes.append(chunk, n);
    if (error) fail("read", path, error);
    return bytes;
}

}  // namespace vornex
