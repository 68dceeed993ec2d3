/*
 * Builds the settings in one pass, letting each environment variable override its build-time
 * default.
 */
#include "core/base/settings.hpp"

#include <cstdlib>

namespace vornex {
namespace {

// A variable set to an empty string counts as unset, so it cannot blank out a default. The result
// is a copy, independent of later changes to the environment.
std::string fromEnvironment(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    return value && *value ? value : builtIn;
}

}  // namespace

Settings LoadSettings() {
    // Designated initialisers must follow the declaration order of Settings, so a new field goes
    // at the same position in both places.
    return Settings{
        .panelURL = fromEnvironment("VORNEX_PANEL_URL", VORNEX_DEFAULT_PANEL_URL),
        .contactURL = fromEnvironment("VORNEX_CONTACT_URL", VORNEX_DEFAULT_CONTACT_URL),
        .trailerURL = fromEnvironment("VORNEX_TRAILER_URL", VORNEX_DEFAULT_TRAILER_URL),
        .ipEchoURL = fromEnvironment("VORNEX_IP_ECHO_URL", VORNEX_DEFAULT_IP_ECHO_URL),
        .directoryURL = fromEnvironment("VORNEX_DIRECTORY_URL", VORNEX_DEFAULT_DIRECTORY_URL),
        .speedTestURL = fromEnvironment("VORNEX_SPEEDTEST_URL", VORNEX_DEFAULT_SPEEDTEST_URL),
        .syncLabel = fromEnvironment("VORNEX_SYNC_LABEL", VORNEX_DEFAULT_SYNC_LABEL),
        .pairLabel = fromEnvironment("VORNEX_PAIR_LABEL", VORNEX_DEFAULT_PAIR_LABEL),
        .packageInstaller = fromEnvironment("VORNEX_PACKAGE_INSTALLER", VORNEX_DEFAULT_PACKAGE_INSTALLER),
    };
}

}  // namespace vornex
