#pragma once
// Wall-clock texts in a provider's time zone, as guides and catch-up addresses write them.

#include <optional>
#include <string>
#include <string_view>

namespace vornex::fake {

// "YYYY-MM-DD HH:MM:SS" of a Unix time in the IANA zone `zone` (UTC when unknown).
std::string localTimeText(long long unixSeconds, const std::string& zone);
// Parses `text` with the strftime-style `format` as a local time of `zone`; nullopt when it does not
// parse or the zone is unknown.
std::optional<long long> parseLocalTime(std::string_view text, std::string_view format,
                                        const std::string& zone);

}  // namespace vornex::fake
