#pragma once
// The session's guides by channel, within a memory budget: storing past it lets go of the guides
// stored longest ago. Reads change nothing (they run under the session's read lock).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

struct Event;

using GuideList = std::shared_ptr<const std::vector<Event>>;

// Room for the day programmes of several hundred channels; far below what hostile guides would take.
inline constexpr std::size_t kGuideCacheBytes = 96u << 20;

// The bytes a guide holds in memory, near enough for a budget.
std::size_t GuideFootprint(const std::vector<Event>& events);

class GuideCache {
public:
    explicit GuideCache(std::size_t budget = kGuideCacheBytes) : budget_(budget) {}

    // Nothing when the channel's guide is not held.
    GuideList find(std::string_view channel) const;
    // Replaces the channel's guide, then lets the others go, oldest first, while over the budget.
    void store(std::string channel, GuideList list);
    void clear();
    std::size_t bytes() const { return bytes_; }

private:
    struct Held {
        GuideList list;
        std::size_t bytes = 0;
        std::uint64_t stored = 0;  // order of storing
    };

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t stores_ = 0;
    std::map<std::string, Held, std::less<>> held_;
};

}  // namespace vornex
