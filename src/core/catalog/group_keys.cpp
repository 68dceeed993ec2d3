/*
 * Numbers distinct strings from 0 and finds them again by hash. The strings sit in keys_ by
 * number, while slots_ holds hashes with the numbers and is probed linearly from the hash's low
 * bits. intern adds keys and grows the table; find changes nothing.
 */
#include "core/catalog/group_keys.hpp"

#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vornex {

void GroupKeys::reserve(std::size_t keys) {
    keys_.reserve(keys);
    // At most half full once they are in, as interning keeps it.
    std::size_t slots = 16;
    while (slots < keys * 2) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
}

std::uint32_t GroupKeys::hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    // Folds the high half in; the shift needs a size_t wider than 32 bits.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t GroupKeys::slotOf(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // Ends because the table always has an empty slot. With 16 slots, hash 31 starts at slot 15
    // and wraps to 0.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.group == 0 || (slot.hash == hash && keys_[slot.group - 1] == key)) return at;
    }
}

void GroupKeys::rehash(std::size_t slots) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
    for (const Slot& slot : old)
        if (slot.group != 0) {
            const std::size_t mask = slots_.size() - 1;
            // The stored hash is enough: the keys are already distinct, so no text is compared.
            std::size_t at = slot.hash & mask;
            while (slots_[at].group != 0) at = (at + 1) & mask;
            slots_[at] = slot;
        }
}

void GroupKeys::prefetch(std::uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

std::uint32_t GroupKeys::intern(std::string_view key, std::uint32_t hash) {
    if (slots_.empty()) rehash(16);
    std::size_t at = slotOf(key, hash);
    if (slots_[at].group != 0) return slots_[at].group - 1;
    // Keeps number + 1 from wrapping to 0, the mark of an empty slot.
    if (keys_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("catalogue list too large");
    const auto group = static_cast<std::uint32_t>(keys_.size());
    keys_.emplace_back(key);
    slots_[at] = Slot{hash, group + 1};
    // The ninth key in 16 slots doubles them to 32; `at` is stale afterwards.
    if (keys_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return group;
}

std::optional<std::uint32_t> GroupKeys::find(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slotOf(key, hashOf(key))];
    if (slot.group == 0) return std::nullopt;
    return slot.group - 1;
}

}  // namespace vornex
