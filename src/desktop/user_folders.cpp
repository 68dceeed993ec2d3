/*
 * Looks for the user's folders in the environment first and the passwd database second, accepting
 * only absolute paths from either.
 */
#include "desktop/user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vornex {
namespace {

std::optional<std::filesystem::path> absolute(const char* value) {
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> passwdHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 and a null result, so both are tested. The name found lies
    // in the buffer and is copied into a path before that is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return absolute(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> HomeFolder() {
    if (auto home = absolute(std::getenv("HOME"))) return home;
    return passwdHome();
}

std::optional<std::filesystem::path> XDGFolder(const char* variable, const std::filesystem::path& underHome) {
    if (auto chosen = absolute(std::getenv(variable))) return chosen;
    const auto home = HomeFolder();
    if (!home) return std::nullopt;
    // `underHome` must be relative: joining an absolute path would replace the home folder.
    return *home / underHome;
}

}  // namespace vornex
