#pragma once
// Times of programme guides: the server's zone, the two ways providers write a time, and the local
// texts that dates and catch-up addresses compare or carry.

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// The zone named by the account's server_info.timezone; UTC when empty or unknown.
const date::time_zone* zone(const vornex::Profile& profile);
// The zone of this computer; UTC when it cannot be determined.
const date::time_zone* localZone();

// A wall-clock time of `tz` as Unix seconds. A time skipped by a change to summer time gives the
// instant of the change; a repeated one gives its first occurrence.
std::int64_t unixOfLocal(date::local_seconds local, const date::time_zone* tz);

// A guide time: object[numberKey] as seconds (milliseconds from 100,000,000,001 up) when positive,
// else object[textKey] as "YYYY-MM-DD HH:MM:SS" in `tz`; 0 when neither gives a time.
std::int64_t stamp(const Value& object, std::string_view numberKey, std::string_view textKey,
                   const date::time_zone* tz);

// The Unix times [first, end) whose date in `tz` is `day`, written "YYYY-MM-DD"; nothing when `day`
// is not a date written that way.
std::optional<std::pair<std::int64_t, std::int64_t>> localDay(std::string_view day,
                                                              const date::time_zone* tz);
// "YYYY-MM-DD" of a Unix time in `tz`.
std::string localDate(std::int64_t unixSeconds, const date::time_zone* tz);
// "YYYY-MM-DD:HH-MM" of a Unix time in `tz`, as catch-up addresses carry a programme's start.
std::string catchUpStartText(std::int64_t unixSeconds, const date::time_zone* tz);

}  // namespace vornex
