/*
 * Chooses how a failed playback goes on, from what the caller remembers: the time of the last
 * reconnect and the ids already tried. Nothing is recorded here, so the caller must update both,
 * or the same answer comes back.
 */
#include "core/playback/recovery_rules.hpp"

#include <algorithm>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

constexpr std::string_view kReplayPrefix = "Replay · ";

}  // namespace

bool ReconnectsInPlace(std::string_view kind, Clock::time_point retriedAt, Clock::time_point now) {
    return kind == "live" && (retriedAt == Clock::time_point{} || now - retriedAt >= kReconnectSpacing);
}

std::optional<Media> OtherVersion(const std::vector<Media>& channels, const Media& playing,
                                  const std::vector<std::string>& tried, const Preferences& prefs) {
    const std::string key = canonicalMedia(playing);
    std::vector<const Media*> versions;
    for (const Media& channel : channels) {
        if (channel.id == playing.id || std::ranges::find(tried, channel.id) != tried.end()) continue;
        // Channels are versions of one another when their canonicalMedia keys are equal.
        if (canonicalMedia(channel) != key) continue;
        // One hidden folder excludes a channel even if it is also listed in visible ones; a
        // channel without categories is never excluded.
        const bool hidden = std::ranges::any_of(channel.categories, [&](const std::string& category) {
            return FolderHidden(prefs, "live", category);
        });
        if (!hidden) versions.push_back(&channel);
    }
    if (versions.empty()) return std::nullopt;
    const auto best = std::ranges::max_element(versions, std::ranges::less{},  // first of the best rank
                                               [](const Media* channel) { return qualityRank(*channel); });
    // Copies the channel out, so the result does not depend on `channels` staying alive.
    return **best;
}

std::string PlaybackTitle(std::string_view kind, std::string_view name) {
    // A name that already has the prefix is returned as is, so passing a shown title back in does
    // not double it.
    if (kind != "replay" || name.starts_with(kReplayPrefix)) return std::string(name);
    return std::string(kReplayPrefix) + std::string(name);
}

}  // namespace vornex
