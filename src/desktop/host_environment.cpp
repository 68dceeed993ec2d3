#include "desktop/host_environment.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/base/errors.hpp"

namespace vornex {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::optional<std::filesystem::path> homeFolder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
            home = user->pw_dir;
    }
    if (home.empty() || home.front() != '/') return std::nullopt;
    return std::filesystem::path(home);
}

}  // namespace

std::optional<std::filesystem::path> ConfigurationFolder() {
    if (const std::string chosen = environment("VORNEX_CONFIG_DIR"); !chosen.empty())
        return std::filesystem::absolute(chosen);
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (const std::string config = environment("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/')
        return std::filesystem::path(config) / "VORNEX Player";
    const auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home / ".config" / "VORNEX Player";
}

void CreateConfigurationFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) throw Error(error.message());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Error(std::strerror(errno));
    if (!std::filesystem::is_directory(folder, error)) throw Error(std::strerror(ENOTDIR));
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : executable.parent_path();
}

std::string DeviceNameFrom(const std::string& hostName) {
    return hostName.empty() ? "PC Linux" : hostName;
}

std::string DeviceName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return DeviceNameFrom("");
    return DeviceNameFrom(name);
}

std::string SystemDescription() {
    utsname system{};
    if (uname(&system) != 0) return "Linux";
    return std::string("Linux ") + system.release + " · " + system.machine;
}

}  // namespace vornex
