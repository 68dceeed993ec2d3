#pragma once

#include <string>

#include "desktop/startup_environment.hpp"

namespace vornex {

// True for a link the program may hand to another application: http or https with a host, or
// a link of the support contact's own scheme (the VORNEX_CONTACT_URL setting).
bool IsOpenableLink(const std::string& address);

// Opens such a link, or the external-player playlist (an absolute path to an existing .m3u file),
// with the user's default application for it. Anything else is refused with "Lien invalide.";
// throws Error with the text for the user when it cannot be opened. The application inherits
// `environment` when given, else ours without the player's proxy.
void OpenExternal(const std::string& target, const Environment* environment = nullptr);

}  // namespace vornex
