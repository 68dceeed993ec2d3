#pragma once
// Replacing a small file so that a crash at any moment leaves either the old or the new content.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// Creates the folder and its missing parents, each new one readable by the owner only.
void EnsurePrivateFolder(const std::filesystem::path& folder);
// Writes `bytes` to a private temporary file beside `path`, flushes it to disk and renames it over
// `path`. Throws Error with a French text (disk_error.hpp); no temporary file is left behind.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes);
// The whole file; nothing when it does not exist, Error with a French text for any other failure.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace vornex
