#include "desktop/linux/navigation_policy.hpp"

#include "desktop/linux/external_link.hpp"

namespace vornex {

std::string OriginOf(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos || separator == 0) return {};
    const auto end = address.find_first_of("/?#", separator + 3);
    const auto origin = address.substr(0, end);
    if (origin.size() == separator + 3) return {};
    return std::string(origin);
}

Navigation DecideNavigation(std::string_view origin, const std::string& target, bool userGesture) {
    if (!origin.empty() && OriginOf(target) == origin) return Navigation::Inside;
    if (userGesture && IsOpenableLink(target)) return Navigation::Outside;
    return Navigation::Refused;
}

}  // namespace vornex
