#include "desktop/linux/navigation_policy.hpp"

#include "desktop/external_link.hpp"

namespace vornex {

Navigation DecideNavigation(std::string_view origin, const std::string& target, bool userGesture) {
    if (!origin.empty() && OriginOf(target) == origin) return Navigation::Inside;
    // A file the page made itself and saves (the exported playlist) becomes a download.
    if (!origin.empty() && target.starts_with("blob:") && OriginOf(target.substr(5)) == origin)
        return Navigation::Inside;
    if (userGesture && IsOpenableLink(target)) return Navigation::Outside;
    return Navigation::Refused;
}

}  // namespace vornex
