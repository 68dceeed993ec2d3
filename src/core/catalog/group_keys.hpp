#pragma once
// The canonical keys of a cached list, numbered as its groups.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// Canonical keys numbered in order of first appearance, found through an open-addressed table
// of their hashes: one probe in a flat array where a node-based map chases three pointers.
class GroupKeys {
public:
    void reserve(std::size_t keys);
    static std::uint32_t hashOf(std::string_view key);
    // Starts loading the slot of a key about to be interned: the table is too large to stay in
    // cache, and other work can run meanwhile.
    void prefetch(std::uint32_t hash) const;
    // The number of `key` (whose hash is `hash`), which becomes the next number when new.
    std::uint32_t intern(std::string_view key, std::uint32_t hash);
    std::uint32_t intern(std::string_view key) { return intern(key, hashOf(key)); }
    std::optional<std::uint32_t> find(std::string_view key) const;
    std::size_t size() const { return keys_.size(); }
    const std::string& key(std::uint32_t group) const { return keys_[group]; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t group = 0;  // number + 1; 0 for an empty slot
    };
    // The slot holding `key`, or the empty one where it would go.
    std::size_t slotOf(std::string_view key, std::uint32_t hash) const;
    void rehash(std::size_t slots);

    std::vector<Slot> slots_;  // a power of two, at most half full
    std::vector<std::string> keys_;
};

}  // namespace vornex
