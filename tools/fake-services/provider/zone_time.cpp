/*
 * Converts between Unix seconds and wall-clock text through the date library's zone database, with
 * one zone lookup shared by both directions.
 */
#include "provider/zone_time.hpp"

#include <date/tz.h>

#include <sstream>

namespace vornex::fake {

namespace {

// Turns the library's exception for an unknown zone into null, so each caller picks its own
// answer: UTC or nullopt. An empty name means UTC.
const date::time_zone* findZone(const std::string& zone) {
    try {
        return date::locate_zone(zone.empty() ? "UTC" : zone);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::string localTimeText(long long unixSeconds, const std::string& zone) {
    const date::time_zone* tz = findZone(zone);
    if (!tz) tz = date::locate_zone("UTC");
    auto zoned = date::make_zoned(tz, date::sys_seconds{std::chrono::seconds{unixSeconds}});
    return date::format("%Y-%m-%d %H:%M:%S", zoned.get_local_time());
}

std::optional<long long> parseLocalTime(std::string_view text, std::string_view format,
                                        const std::string& zone) {
    const date::time_zone* tz = findZone(zone);
    if (!tz) return std::nullopt;
    std::istringstream in{std::string(text)};
    date::local_seconds local;
    in >> date::parse(std::string(format), local);
    // Text left over after the format counts as failure.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    // An hour repeated when clocks go back resolves to its first pass.
    auto zoned = date::make_zoned(tz, local, date::choose::earliest);
    return zoned.get_sys_time().time_since_epoch().count();
}

}  // namespace vornex::fake
