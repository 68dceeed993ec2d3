#pragma once
// Where the web view may go: only the page's own loopback origin is shown inside the window. A link
// the user follows elsewhere opens in the default application when the link opener allows it;
// everything else (scripts, redirects, frames, other schemes) is refused.

#include <string>
#include <string_view>

#include "core/net/url.hpp"  // OriginOf, for the page's origin

namespace vornex {

enum class Navigation { Inside, Outside, Refused };

// `origin` is the page's own origin, as OriginOf writes it; `userGesture` tells a followed link from a
// scripted move.
Navigation DecideNavigation(std::string_view origin, const std::string& target, bool userGesture);

}  // namespace vornex
