#include "desktop/linux/navigation_policy.hpp"

#include "desktop/linux/external_link.hpp"

namespace vornex {

Navigation DecideNavigation(std::string_view origin, const std::string& target, bool userGesture) {
    if (!origin.empty() && OriginOf(target) == origin) return Navigation::Inside;
    if (userGesture && IsOpenableLink(target)) return Navigation::Outside;
    return Navigation::Refused;
}

}  // namespace vornex
