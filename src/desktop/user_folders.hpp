#pragma once
// Where the user's folders are, by the XDG rules: one copy shared by everything the hosts keep on
// disk, so that no folder can end up below the working directory.

#include <filesystem>
#include <optional>

namespace vornex {

// $HOME when it is an absolute path, else the home folder of the user's passwd entry when that one
// is; nothing otherwise.
std::optional<std::filesystem::path> HomeFolder();

// The XDG base folder named by `variable` when it holds an absolute path (relative values are
// invalid and ignored), else `underHome` inside the home folder; nothing without a home folder.
std::optional<std::filesystem::path> XDGFolder(const char* variable, const std::filesystem::path& underHome);

}  // namespace vornex
