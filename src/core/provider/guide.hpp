#pragma once
// The programme guide of a live channel (Guide and fallbackGuide are operations of Session,
// defined in guide.cpp) and the entry the page receives for each programme.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/record.hpp"
#include "core/provider/guide_time.hpp"

namespace vornex {

inline constexpr std::int64_t kCatchUpLongest = 86'400;  // seconds: longer programmes have no catch-up
inline constexpr std::int64_t kShortGuideLimit = 48;
// What a channel's guide keeps of a provider's answer: the programmes nearest to now, three weeks
// of a busy channel (the grid shows hours, the day programmes a day, catch-up a week or two), and
// texts cut to what a screen shows. A guide of a million entries costs no more than that.
inline constexpr std::size_t kGuideMostEvents = 3'000;
inline constexpr std::size_t kGuideTitleBytes = 300;
inline constexpr std::size_t kGuidePlotBytes = 3'000;
inline constexpr std::size_t kGuideWordBytes = 200;  // an id, a category, a genre, a sport

struct Event {
    std::string id;          // provider id (or the start) + "@" + start; the panel's id as is
    std::int64_t start = 0;  // Unix seconds
    std::int64_t end = 0;
    std::string title;
    std::string plot;
    bool replay = false;  // decided when the guide was fetched
    std::string genre;
};

template <>
struct Fields<Event> {
    static constexpr auto list = std::tuple{
        Field{"id", &Event::id},       Field{"start", &Event::start}, Field{"end", &Event::end},
        Field{"title", &Event::title}, Field{"plot", &Event::plot},   Field{"replay", &Event::replay},
        Field{"genre", &Event::genre},
    };
};

// A text a provider may have sent in Base64: decoded when it is well-formed Base64 of UTF-8 text,
// otherwise unchanged.
std::string decode(std::string_view text);

// The entries of a provider guide answer's epg_listings, read from its JSON text one at a time:
// times read in `tz`, entries without a start before their end left out, catch-up judged against
// `now` (Unix seconds), the kGuideMostEvents nearest to `now` kept, sorted by start. Nothing when
// the answer has no epg_listings or a null one. Throws Error on malformed JSON.
std::optional<std::vector<Event>> providerEvents(std::string_view answer, const date::time_zone* tz,
                                                 std::int64_t now);
// The entries of the panel's substitute guide answer, as sent.
std::vector<Event> panelEvents(const Value& answer);

}  // namespace vornex
