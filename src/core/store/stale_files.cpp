/*
 * Names temporary files, recognises those names and deletes old ones from a folder.
 * TemporaryPathFor and IsTemporaryName share the suffix and the digit count, but a change to the
 * rest of the name's form has to be made in both.
 */
#include "core/store/stale_files.hpp"

#include <algorithm>
#include <system_error>

#include "core/base/crypto.hpp"

namespace vornex {
namespace {

constexpr std::size_t kRandomBytes = 6;  // written as twice as many hex digits
constexpr std::string_view kSuffix = ".tmp";

bool isLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    // += extends the file name, where /= would add a folder level, so the temporary stays beside
    // its target.
    temporary += "." + Random(kRandomBytes) + std::string(kSuffix);
    return temporary;
}

bool IsTemporaryName(std::string_view name) {
    constexpr std::size_t digits = 2 * kRandomBytes;
    if (!name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    // The shortest accepted name has 18 characters, such as "a.0123456789ab.tmp": 14 remain here,
    // namely one character, the dot at index 1 and 12 digits.
    if (name.size() < digits + 2 || name[name.size() - digits - 1] != '.') return false;
    return std::ranges::all_of(name.substr(name.size() - digits), isLowerHex);
}

std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder, std::chrono::seconds age) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return 0;
    // With an age of 10 minutes, a file last written 9 minutes ago is later than `before` and
    // stays.
    const auto before = std::filesystem::file_time_type::clock::now() - age;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        // A link is never followed nor removed: only files this program wrote itself.
        if (!IsTemporaryName(entry.path().filename().string()) || !entry.is_regular_file(error) ||
            entry.is_symlink(error))
            continue;
        const auto changed = entry.last_write_time(error);
        if (error || changed > before) continue;
        if (std::filesystem::remove(entry.path(), error)) ++removed;
    }
    return removed;
}

}  // namespace vornex
