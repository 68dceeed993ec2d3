#pragma once
// The temporary files that replacing a file writes beside it, and the clean-up at start-up of
// those a killed program left behind.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vornex {

// A program writing its files renames each temporary within a second or two; one untouched for
// this long belongs to no running instance.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// A new, unpredictable temporary name beside `path`: "<name>.<12 hex digits>.tmp".
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path);
// Whether `name` (a file name, no folder) is one TemporaryPathFor makes.
bool IsTemporaryName(std::string_view name);
// Removes from `folder` (not below it) the regular files named by TemporaryPathFor that were last
// changed more than `age` ago. Never throws: what cannot be removed stays. Returns how many went.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::chrono::seconds age = kStaleTemporaryAge);

}  // namespace vornex
