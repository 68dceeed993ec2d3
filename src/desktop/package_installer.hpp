#pragma once
// Hands a downloaded update to the system's package installer (the VORNEX_PACKAGE_INSTALLER
// setting, by default the desktop's application for .deb files). The installer shows the package,
// asks the user to confirm and to authenticate; this program never gains any right itself.

#include <filesystem>

namespace vornex {

// Starts the installer with the package's path as its last argument, without a shell, in a session
// of its own so that it outlives this program. Throws Error with the system's text when it cannot
// start.
void OpenPackageInstaller(const std::filesystem::path& package);

}  // namespace vornex
