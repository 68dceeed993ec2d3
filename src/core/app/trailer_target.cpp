/*
 * Turns a title's trailer text into an address to open, or throws. A bare video id is added to the
 * watch page's address, other text is taken as it stands, and both then pass the same URL checks.
 * The path alone decides whether our player takes it.
 */
#include "core/app/trailer_target.hpp"

#include "core/base/errors.hpp"
#include "core/catalog/trailer.hpp"
#include "core/net/url.hpp"
#include "core/provider/form_query.hpp"

namespace vornex {
namespace {

std::string watchAddress(std::string_view watchPage, std::string_view id) {
    std::string address(watchPage);
    // A watch page that already has a query is extended: "watch?a=1" becomes "watch?a=1&v=" and
    // the id.
    address += address.find('?') == std::string::npos ? '?' : '&';
    return address + "v=" + QueryEscape(id);
}

// The path of an absolute address, without its query and fragment.
std::string_view pathOf(std::string_view address) {
    const std::size_t authority = address.find("://");
    if (authority == std::string_view::npos) return {};
    // Whichever mark comes first ends the host: "host/a.mp4?t=5" gives "/a.mp4", but
    // "host?f=/a.mp4" gives an empty path.
    const std::size_t start = address.find_first_of("/?#", authority + 3);
    if (start == std::string_view::npos || address[start] != '/') return {};
    const std::size_t end = address.find_first_of("?#", start);
    return address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

TrailerTarget trailerTarget(std::string_view value, std::string_view watchPage) {
    const std::string address = isYouTubeID(value) ? watchAddress(watchPage, value) : std::string(value);
    const auto parts = ParseUrl(address);
    if (value.empty() || !parts || (parts->scheme != "http" && parts->scheme != "https") ||
        parts->hasUserInfo)
        throw Error(std::string(kNoTrailer));
    return {address, isTrailerMediaPath(pathOf(address))};
}

}  // namespace vornex
