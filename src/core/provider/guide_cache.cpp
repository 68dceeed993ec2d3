/*
 * Holds guides by channel with a running total of their estimated bytes; each entry remembers the
 * figure added for it, so removal subtracts exactly that.
 */
#include "core/provider/guide_cache.hpp"

#include <algorithm>

#include "core/provider/guide.hpp"

namespace vornex {
namespace {

// Heap bytes of a text beyond the object itself (short texts live inside it).
std::size_t heapOf(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

}  // namespace

std::size_t GuideFootprint(const std::vector<Event>& events) {
    // Counts capacity, not size, since unused slots take memory too.
    std::size_t bytes = sizeof(std::vector<Event>) + events.capacity() * sizeof(Event);
    for (const Event& event : events)
        bytes += heapOf(event.id) + heapOf(event.title) + heapOf(event.plot) + heapOf(event.genre);
    return bytes;
}

GuideList GuideCache::find(std::string_view channel) const {
    const auto found = held_.find(channel);
    return found == held_.end() ? nullptr : found->second.list;
}

void GuideCache::store(std::string channel, GuideList list) {
    if (const auto found = held_.find(channel); found != held_.end()) {
        bytes_ -= found->second.bytes;
        held_.erase(found);
    }
    // Measured before the list is moved into the map; the list must not be null.
    const std::size_t bytes = GuideFootprint(*list);
    bytes_ += bytes;
    const std::uint64_t stored = ++stores_;
    held_.emplace(std::move(channel), Held{std::move(list), bytes, stored});
    // The new guide has the highest number, so it stays even when it alone exceeds the budget. At
    // 96 MiB, 50 and 40 held plus 20 new make 110; dropping the older 50 leaves 60.
    while (bytes_ > budget_ && held_.size() > 1) {
        auto oldest =
            std::ranges::min_element(held_, {}, [](const auto& entry) { return entry.second.stored; });
        bytes_ -= oldest->second.bytes;
        held_.erase(oldest);
    }
}

void GuideCache::clear() {
    held_.clear();
    bytes_ = 0;
}

}  // namespace vornex
