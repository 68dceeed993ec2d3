#pragma once
// The plain rules of playback: when a position is worth resuming, the next-episode countdown, the
// network caching and decoding asked of the player, the episode queue of a series and the recents.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

// The key of an item's resume point: kind ":" id, a replay being filed under "live".
std::string ResumeKey(std::string_view kind, std::string_view id);

// A position far enough from both ends to be offered again: at least 15 s in, more than 30 s and 5 %
// before the end of a media of a minute or more.
bool WorthResuming(std::int64_t position, std::int64_t length);

// Seconds left before the next episode starts, `sinceEnd` after the end; 0 or less means now.
int NextCountdown(std::chrono::steady_clock::duration sinceEnd);

// The network caching to ask for: the account's own setting, else the panel's "buffer_ms" when it
// lies within 300–20000 ms, else 3000.
std::int64_t ChooseBufferMS(std::int64_t accountBufferMS, const Value& policy);

// Whether the panel's policy turns hardware decoding off ("hardware" present and not true).
bool PolicyForcesSoftware(const Value& policy);

// A series' episodes in playing order, as the details' "episodes" list them by season.
struct EpisodeQueue {
    std::vector<Media> episodes;
    std::size_t at = 0;  // index of the wanted episode
    bool found = false;
};

// Seasons by number, episodes by "episode_num" (ties keep their order); episodes whose id is not a
// valid content id are left out. `wanted` is the episode asked for (the last of equal ids wins).
EpisodeQueue BuildEpisodeQueue(const Value& details, const Media& series, std::string_view wanted);

// `recents` with `title` in front and no other entry of the same kind and id, at most 100 long.
std::vector<Media> WithRecent(const std::vector<Media>& recents, const Media& title);

}  // namespace vornex
