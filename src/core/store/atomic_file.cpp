#include "core/store/atomic_file.hpp"

#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/platform/files.hpp"
#include "core/store/disk_error.hpp"
#include "core/store/stale_files.hpp"

namespace vornex {
namespace {

// `bytes` from the file's start, what it held beyond them cut off when asked.
void writeDurably(platform::File& file, std::string_view bytes, bool cutAfter = false) {
    if (const auto error = file.WriteAll(bytes)) ThrowDiskError(error);
    if (cutAfter)
        if (const auto error = file.Truncate(bytes.size())) ThrowDiskError(error);
    if (const auto error = file.Flush()) ThrowDiskError(error);
    if (const auto error = file.Close()) ThrowDiskError(error);
}

// Makes the rename itself survive a power cut; a failure here changes nothing already visible.
std::error_code flushFolderOf(const std::filesystem::path& path) {
    return platform::FlushFolder(path.parent_path().empty() ? std::filesystem::path(".")
                                                            : path.parent_path());
}

}  // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    EnsurePrivateFolder(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
    if (const auto error = platform::MakeOwnerOnlyFolder(folder); error && error != std::errc::file_exists)
        ThrowDiskError(error);
    if (!std::filesystem::is_directory(folder, ec))
        ThrowDiskError(std::make_error_code(std::errc::not_a_directory));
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
    flushFolderOf(path);
}

FileReplacer::~FileReplacer() {
    dropSpare();
}

void FileReplacer::Replace(std::string_view bytes) {
    std::error_code error;
    platform::File file;
    std::uint64_t held = 0;  // the length of what is written over
    if (!spare_.empty()) {
        file = platform::File::OpenForOverwrite(spare_, error);
        if (!error) held = file.Size(error);
        if (error) file = platform::File();
    }
    // Pages kept for a file of another length, often grown a little at a time, copy and flush
    // slower than fresh ones.
    if (held != bytes.size() && file.IsOpen()) file.ForgetCachedPages();
    // None kept yet, or the kept one taken away meanwhile (the clean-up of a start-up): a new one.
    if (!file.IsOpen()) {
        dropSpare();
        spare_ = TemporaryPathFor(path_);
        file = platform::File::CreateNew(spare_, error);
        if (error) {
            spare_.clear();
            ThrowDiskError(error);
        }
    }
    try {
        writeDurably(file, bytes, held > bytes.size());
        // The first file, or one not made by this program, is replaced as ReplaceFile does.
        if (platform::ExchangeWith(spare_, path_)) {
            if (const auto renamed = platform::ReplaceWith(spare_, path_)) ThrowDiskError(renamed);
            spare_.clear();
        }
    } catch (...) {
        dropSpare();
        throw;
    }
    // Until the swap is sure to be on disk, a power cut may still leave the kept file at the path:
    // it must never be written into again.
    if (flushFolderOf(path_)) spare_.clear();
}

void FileReplacer::dropSpare() {
    if (spare_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(spare_, ignored);
    spare_.clear();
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
