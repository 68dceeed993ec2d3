#pragma once
// Addresses and labels fixed at build time, each overridable by the environment variable of the
// same name. The default panel host never resolves, so no build sends credentials to a guessed host.

#include <string>

namespace vornex {

struct Settings {
    std::string panelURL;      // VORNEX_PANEL_URL
    std::string contactURL;    // VORNEX_CONTACT_URL
    std::string trailerURL;    // VORNEX_TRAILER_URL
    std::string ipEchoURL;     // VORNEX_IP_ECHO_URL
    std::string directoryURL;  // VORNEX_DIRECTORY_URL
    std::string speedTestURL;  // VORNEX_SPEEDTEST_URL
    std::string syncLabel;     // VORNEX_SYNC_LABEL
    std::string pairLabel;     // VORNEX_PAIR_LABEL
    // The program and first arguments that open a downloaded update's package, split at spaces;
    // the package's path is added last.
    std::string packageInstaller;  // VORNEX_PACKAGE_INSTALLER
};

// Reads the environment now; build defaults for the variables that are unset or empty.
Settings LoadSettings();

}  // namespace vornex
