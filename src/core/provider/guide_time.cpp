/*
 * Converts between Unix seconds and the wall-clock time of a zone, and reads the times and dates
 * that guides carry as text. Parsing works on fixed positions: parseDay and parseLocal check the
 * length before digitsAt reads any character. Parsed times become Unix seconds through
 * unixOfLocal, which settles skipped and repeated hours, while wallClock serves the opposite
 * direction for the formatted texts.
 */
#include "core/provider/guide_time.hpp"

#include <chrono>

namespace vornex {
namespace {

// 100,000,000,000 is still taken as seconds, a date beyond the year 5000; one more is taken as
// milliseconds and gives 100,000,000 seconds, in 1973.
constexpr std::int64_t kMillisecondsFrom = 100'000'000'001;

const date::time_zone* utc() {
    static const date::time_zone* const tz = date::locate_zone("UTC");
    return tz;
}

const date::time_zone* namedZone(const std::string& name) {
    if (name.empty()) return utc();
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return utc();
    }
}

// Digits of `text` at [from, from + count) as a number, or nothing.
std::optional<int> digitsAt(std::string_view text, std::size_t from, std::size_t count) {
    // The caller guarantees that from + count lies within the text. Counts here are at most 4, so
    // the value cannot overflow.
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DD" at the start of `text`, a day of the calendar.
std::optional<date::local_days> parseDay(std::string_view text) {
    // Longer text is accepted because parseLocal passes its whole 19 characters; localDay checks
    // for exactly 10 itself.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    const date::year_month_day ymd{date::year{*year}, date::month(static_cast<unsigned>(*month)),
                                   date::day(static_cast<unsigned>(*day))};
    // Refuses days the digits alone allow: 2023-02-29 fails, 2024-02-29 passes.
    if (!ymd.ok()) return std::nullopt;
    return date::local_days{ymd};
}

// "YYYY-MM-DD HH:MM:SS", every field in its range, as a wall-clock time.
std::optional<date::local_seconds> parseLocal(std::string_view text) {
    // The exact length also refuses a fraction or a zone suffix after the seconds.
    if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto day = parseDay(text);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    return *day + std::chrono::hours{*hour} + std::chrono::minutes{*minute} + std::chrono::seconds{*second};
}

date::local_seconds wallClock(std::int64_t unixSeconds, const date::time_zone* tz) {
    return date::make_zoned(tz, date::sys_seconds{std::chrono::seconds{unixSeconds}}).get_local_time();
}

}  // namespace

const date::time_zone* zone(const vornex::Profile& profile) {
    return namedZone(Text(Object(profile.info)["server_info"]["timezone"]));
}

const date::time_zone* localZone() {
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return utc();
    }
}

std::int64_t unixOfLocal(date::local_seconds local, const date::time_zone* tz) {
    // Without a choice, make_zoned throws for a skipped or repeated time. In Paris, 02:30 on
    // 2024-03-31 does not exist and gives 1711846800, which is 01:00 UTC.
    return date::make_zoned(tz, local, date::choose::earliest).get_sys_time().time_since_epoch().count();
}

std::int64_t stamp(const Value& object, std::string_view numberKey, std::string_view textKey,
                   const date::time_zone* tz) {
    const std::int64_t n = Num(object[numberKey]);
    // 1700000000000 becomes 1700000000, the milliseconds being cut off. Zero and negative numbers
    // fall through to the text.
    if (n > 0) return n < kMillisecondsFrom ? n : n / 1000;
    const auto local = parseLocal(Text(object[textKey]));
    return local ? unixOfLocal(*local, tz) : 0;
}

// The end is the next calendar midnight converted on its own, not the start plus 86,400 seconds,
// so a day with a one-hour change spans 23 or 25 hours.
std::optional<std::pair<std::int64_t, std::int64_t>> localDay(std::string_view day,
                                                              const date::time_zone* tz) {
    const auto first = day.size() == 10 ? parseDay(day) : std::nullopt;
    if (!first) return std::nullopt;
    // A midnight skipped by a change of offset starts its day at the change, as unixOfLocal gives it.
    return std::pair{unixOfLocal(*first, tz), unixOfLocal(*first + date::days{1}, tz)};
}

std::string localDate(std::int64_t unixSeconds, const date::time_zone* tz) {
    return date::format("%Y-%m-%d", wallClock(unixSeconds, tz));
}

std::string catchUpStartText(std::int64_t unixSeconds, const date::time_zone* tz) {
    // Seconds are dropped: 1700000000 in UTC is 22:13:20 and gives "2023-11-14:22-13".
    return date::format("%Y-%m-%d:%H-%M", wallClock(unixSeconds, tz));
}

}  // namespace vornex
