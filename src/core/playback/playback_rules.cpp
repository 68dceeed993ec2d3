/*
 * Works out playback decisions purely from the values passed in, and hands back new values without
 * changing its arguments. Panel policies and series details arrive as JSON, so numbers, ids and
 * list shapes are checked here before they influence a buffer length or an episode queue.
 */
#include "core/playback/playback_rules.hpp"

#include <algorithm>
#include <utility>

#include "core/base/patterns.hpp"

namespace vornex {

namespace {

constexpr std::int64_t kMinResumeLength = 60000;
constexpr std::int64_t kMinResumePosition = 15000;
constexpr std::int64_t kEndMargin = 30000;
constexpr double kEndShare = 0.95;
constexpr int kCountdownSeconds = 10;
constexpr std::int64_t kMinPolicyBuffer = 300;
constexpr std::int64_t kMaxPolicyBuffer = 20000;
constexpr std::int64_t kDefaultBuffer = 3000;
constexpr std::size_t kMaxRecents = 100;

}  // namespace

// A live item and a replay with id 42 both give "live:42", so they share one resume point.
std::string ResumeKey(std::string_view kind, std::string_view id) {
    std::string key(kind == "replay" ? "live" : kind);
    key += ':';
    key += id;
    return key;
}

// The length test comes first and keeps zero or negative lengths out of the division. The two end
// rules cross at 600000 ms: a 100 s media must be below 70000 because of the margin, a two-hour
// one below 6840000 because of the share.
bool WorthResuming(std::int64_t position, std::int64_t length) {
    return length >= kMinResumeLength && position >= kMinResumePosition && position < length - kEndMargin &&
           static_cast<double>(position) / static_cast<double>(length) < kEndShare;
}

int NextCountdown(std::chrono::steady_clock::duration sinceEnd) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(sinceEnd).count();
    // Whole seconds are truncated, so 3.9 s after the end gives 10 - 3 = 7. Capping at 11 before
    // the cast keeps the value within int, and the result never drops below -1.
    return kCountdownSeconds - static_cast<int>(std::min<std::int64_t>(whole, kCountdownSeconds + 1));
}

std::int64_t ChooseBufferMS(std::int64_t accountBufferMS, const Value& policy) {
    // Any positive account value wins as it stands, even 100; the range below applies to the
    // panel's value alone.
    if (accountBufferMS > 0) return accountBufferMS;
    const std::int64_t panel = Num(policy["buffer_ms"]);
    if (panel >= kMinPolicyBuffer && panel <= kMaxPolicyBuffer) return panel;
    return kDefaultBuffer;
}

bool PolicyForcesSoftware(const Value& policy) {
    // Presence is tested first, so a policy that says nothing about hardware does not force
    // software decoding.
    return policy.contains("hardware") && !Flag(policy["hardware"]);
}

EpisodeQueue BuildEpisodeQueue(const Value& details, const Media& series, std::string_view wanted) {
    const Value& seasons = Object(details["episodes"]);
    std::vector<std::pair<std::int64_t, const Value*>> ordered;
    // Season keys are text and are sorted by their number, since as text "10" would come before
    // "2". The pairs point into `details`, which must stay unchanged during the call.
    for (const auto& [key, episodes] : seasons.map()) ordered.emplace_back(NumFromText(key), &episodes);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    EpisodeQueue queue;
    static const Value kEmptyList = Value::EmptyList();
    for (const auto& [number, listed] : ordered) {
        // A season that is not a list counts as empty, so the other seasons still reach the queue.
        const Value& episodes = listed->isList() ? *listed : kEmptyList;
        std::vector<const Value*> season;
        for (const Value& episode : episodes.list()) season.push_back(&Object(episode));
        std::stable_sort(season.begin(), season.end(), [](const Value* a, const Value* b) {
            return Num((*a)["episode_num"]) < Num((*b)["episode_num"]);
        });
        for (const Value* episode : season) {
            std::string id = Text((*episode)["id"]);
            if (!IsNumericID(id)) continue;
            // Compared before `id` is moved away below. The queue's size before the push is this
            // episode's index, and skipped episodes do not count. Without a match `at` stays 0, so
            // only `found` tells that apart from the first episode.
            if (id == wanted) {
                queue.at = queue.episodes.size();
                queue.found = true;
            }
            Media media;
            media.kind = "series";
            media.id = std::move(id);
            media.name = Text((*episode)["title"]);
            media.extension = Text((*episode)["container_extension"]);
            media.categories = series.categories;
            queue.episodes.push_back(std::move(media));
        }
    }
    return queue;
}

std::vector<Media> WithRecent(const std::vector<Media>& recents, const Media& title) {
    // The title itself counts towards the limit: with 100 other entries stored, the first 99 are
    // kept.
    std::vector<Media> updated{title};
    for (const Media& entry : recents) {
        if (updated.size() == kMaxRecents) break;
        if (entry.id == title.id && entry.kind == title.kind) continue;
        updated.push_back(entry);
    }
    return updated;
}

}  // namespace vornex
