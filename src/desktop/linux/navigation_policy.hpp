#pragma once
// Where the web view may go: only the page's own loopback origin is shown inside the window. A link
// the user follows elsewhere opens in the default application when the link opener allows it;
// everything else (scripts, redirects, frames, other schemes) is refused.

#include <string>
#include <string_view>

namespace vornex {

enum class Navigation { Inside, Outside, Refused };

// The origin ("scheme://host[:port]") of an absolute address; empty when it has none.
std::string OriginOf(std::string_view address);

// `origin` is the page's own origin; `userGesture` tells a followed link from a scripted move.
Navigation DecideNavigation(std::string_view origin, const std::string& target, bool userGesture);

}  // namespace vornex
