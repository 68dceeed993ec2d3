#pragma once
// Replacing a small file so that a crash at any moment leaves either the old or the new content.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vornex {

// Creates the folder and its missing parents, each new one readable by the owner only.
void EnsurePrivateFolder(const std::filesystem::path& folder);
// Writes `bytes` to a private temporary file beside `path`, flushes it to disk and renames it over
// `path`. Throws Error with a French text (disk_error.hpp); no temporary file is left behind.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);
// Replaces one file at every change as ReplaceFile does, writing each new content over the file
// that the change before replaced, kept under a temporary name until this ends: blocks and memory
// already held cost the system much less than new ones, and the old file is not freed every time.
// Where names cannot be swapped in one step, each change writes a new file.
class FileReplacer {
public:
    explicit FileReplacer(std::filesystem::path path) : path_(std::move(path)) {}
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // As ReplaceFile: a crash at any moment leaves the old or the new content at the path.
    void Replace(std::string_view bytes);

private:
    void dropSpare();

    const std::filesystem::path path_;
    std::filesystem::path spare_;  // the replaced file, empty when none is kept
};

// The whole file; nothing when it does not exist, Error with a French text for any other failure.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace vornex
