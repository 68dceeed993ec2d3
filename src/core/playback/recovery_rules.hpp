#pragma once
// The pure decisions of restarting a failed playback: when a live channel may reconnect in place,
// and which other version of a channel comes next.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.hpp"
#include "core/store/records.hpp"

namespace vornex {

// In-place reconnects of one live channel are at least this far apart.
inline constexpr auto kReconnectSpacing = std::chrono::seconds(60);

// Whether a failing item of `kind`, last reconnected at `retriedAt` (zero: never), reconnects in
// place now rather than moving to another route.
bool ReconnectsInPlace(std::string_view kind, Clock::time_point retriedAt, Clock::time_point now);

// The best-ranked version of `playing` among `channels` (catalogue order among equal ranks) that is
// neither `playing` nor listed in `tried`, and has no folder hidden in `prefs`.
std::optional<Media> OtherVersion(const std::vector<Media>& channels, const Media& playing,
                                  const std::vector<std::string>& tried, const Preferences& prefs);

// The title the player shows for `name` playing as `kind`: a replay says so.
std::string PlaybackTitle(std::string_view kind, std::string_view name);

}  // namespace vornex
