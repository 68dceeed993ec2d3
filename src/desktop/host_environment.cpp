/*
 * Answers questions about the computer the program runs on: where its configuration and executable
 * are, and how to name the device and system. The two functions ending in From build their text
 * from arguments alone, while DeviceName and SystemDescription gather the values and pass them on.
 * CreateConfigurationFolder is the one that changes the disk.
 */
#include "desktop/host_environment.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

#include "core/base/errors.hpp"
#include "desktop/user_folders.hpp"

namespace vornex {

// The override is used whole, without adding "VORNEX Player"; set but empty, it counts as unset. A
// relative value is resolved against the working folder at the time of the call.
std::optional<std::filesystem::path> ConfigurationFolder() {
    if (const char* chosen = std::getenv("VORNEX_CONFIG_DIR"); chosen != nullptr && *chosen != '\0')
        return std::filesystem::absolute(chosen);
    const auto config = XDGFolder("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    return *config / "VORNEX Player";
}

void CreateConfigurationFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
        if (error) throw Error(error.message());
        // Only this last folder is made with 0700; its parents get the default permissions. EEXIST
        // is let through because another process may have just created it, and the stat below
        // still catches a plain file of that name.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Error(std::strerror(errno));
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) throw Error(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) throw Error(std::strerror(ENOTDIR));
    // A folder left open to others (made by hand, or by an older copy) holds the vault: close it.
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) throw Error(std::strerror(errno));
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    // The kernel's own link to the running executable, so the answer does not depend on how the
    // program was called.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : executable.parent_path();
}

std::string DeviceNameFrom(const std::string& hostName) {
    return hostName.empty() ? "PC Linux" : hostName;
}

std::string DeviceName() {
    // Zero-filled, with the last byte kept out of the call, so the name stays terminated even if
    // it is cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return DeviceNameFrom("");
    return DeviceNameFrom(name);
}

// With NAME="Debian GNU/Linux", VERSION_ID="12", kernel 6.1.0 and machine x86_64 the result is
// "Debian GNU/Linux 12 · Linux 6.1.0 · x86_64". Empty parts vanish with their separators, leaving
// at least "Linux".
std::string SystemDescriptionFrom(std::string_view osRelease, const std::string& kernel, const std::string& machine) {
    std::map<std::string, std::string, std::less<>> fields;
    std::istringstream lines{std::string(osRelease)};
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || line.starts_with('#')) continue;
        std::string value = line.substr(equals + 1);
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, equals)] = value;
    }
    std::string distribution = fields["NAME"];
    if (!fields["VERSION_ID"].empty()) distribution += (distribution.empty() ? "" : " ") + fields["VERSION_ID"];
    std::string text = distribution.empty() ? "" : distribution + " · ";
    text += "Linux";
    if (!kernel.empty()) text += " " + kernel;
    if (!machine.empty()) text += " · " + machine;
    return text;
}

std::string SystemDescription() {
    std::string osRelease;
    // The first file that opens is used alone; the second is a fallback, not a supplement.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (!file) continue;
        osRelease.assign(std::istreambuf_iterator<char>(file), {});
        break;
    }
    utsname system{};
    if (uname(&system) != 0) return SystemDescriptionFrom(osRelease, "", "");
    return SystemDescriptionFrom(osRelease, system.release, system.machine);
}

}  // namespace vornex
