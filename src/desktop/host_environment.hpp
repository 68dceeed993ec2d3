#pragma once
// What both Linux hosts read from the machine at start-up: folders, device name and system text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// VORNEX_CONFIG_DIR when set, else $XDG_CONFIG_HOME (or ~/.config) plus "VORNEX Player";
// nothing when no user folder can be found.
std::optional<std::filesystem::path> ConfigurationFolder();
inline constexpr const char* kNoConfigurationFolder =
    "Le dossier de configuration de l’utilisateur est inaccessible.";

// Creates the folder and its parents, the folder itself 0700; an existing folder open to group or
// others is tightened to 0700. Throws Error with the system's text.
void CreateConfigurationFolder(const std::filesystem::path& folder);

// The folder of the running executable.
std::filesystem::path ProgramFolder();

// The host name, or "PC Linux" when it is empty or unreadable.
std::string DeviceName();
std::string DeviceNameFrom(const std::string& hostName);

// "<distribution> <version> · Linux <kernel release> · <machine>", from /etc/os-release and the
// kernel; the parts the system does not tell are left out.
std::string SystemDescription();
std::string SystemDescriptionFrom(std::string_view osRelease, const std::string& kernel,
                                  const std::string& machine);

}  // namespace vornex
