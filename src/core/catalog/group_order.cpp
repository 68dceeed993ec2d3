#include "core/catalog/group_order.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>
#include <utility>

#include "core/catalog/corrected_entries.hpp"
#include "core/catalog/entry_filter.hpp"

namespace vornex {
namespace {

// Sorted on first use beyond the groups a page asks for: after them, at least a few pages' worth and
// as many again as it asks, so that scrolling down sorts the whole list in O(n log n); before them,
// a few pages' worth for scrolling up from a page far down.
constexpr std::size_t kMinAhead = 2048;
constexpr std::size_t kMaxAhead = 32768;

constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

enum class SortBy { ListOrder, Name, Year, Rating, Added };

SortBy sortOf(const std::string& sort) {
    if (sort == "name") return SortBy::Name;
    if (sort == "year") return SortBy::Year;
    if (sort == "rating") return SortBy::Rating;
    if (sort == "new") return SortBy::Added;
    return SortBy::ListOrder;
}

// An integer that orders as the number does; -0 ties with 0 as it compares equal.
std::uint64_t ascendingBits(double value) {
    if (value == 0) value = 0;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return bits & kSign ? ~bits : bits | kSign;
}

// The first eight bytes of a name, big-endian, zeros past its end: names with different keys order
// as the keys do; equal keys leave it to the names.
std::uint64_t namePrefix(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return key;
}

// An entry's sort key, ascending: the descending sorts store their values reversed.
std::uint64_t keyOf(SortBy by, const CatalogList& source, const CorrectedEntries& corrected,
                    const Kept& kept) {
    const CatalogEntry& entry = source.entry(kept.index);
    switch (by) {
        case SortBy::Name:
            return namePrefix(source.normName(entry));
        case SortBy::Year:
            return 0xFFFF - corrected.sortYear(kept);
        case SortBy::Rating:
            return ~ascendingBits(entry.ratingValue);
        case SortBy::Added:
            return ~(static_cast<std::uint64_t>(entry.added) ^ kSign);
        case SortBy::ListOrder:
            break;
    }
    return 0;
}

// Whether entry `a` with key `keyA` comes before `b`: by key, a name sort by the whole name on a
// tie, then in list order, as a stable sort leaves ties.
struct EntryOrder {
    const CatalogList& source;
    bool byName;

    bool operator()(std::uint64_t keyA, std::uint32_t a, std::uint64_t keyB, std::uint32_t b) const {
        if (keyA != keyB) return keyA < keyB;
        if (byName) {
            const int names = source.normName(source.entry(a)).compare(source.normName(source.entry(b)));
            if (names != 0) return names < 0;
        }
        return a < b;
    }
    bool operator()(const GroupOrder::Head& a, const GroupOrder::Head& b) const {
        return (*this)(a.key, a.index, b.key, b.index);
    }
};

}  // namespace

GroupOrder::GroupOrder(const CatalogList& source, const OrderInputs& inputs)
    : source_(source), byName_(sortOf(inputs.sort) == SortBy::Name) {
    const SortBy by = sortOf(inputs.sort);
    const std::vector<std::uint8_t> kept =
        FiltersEntries(inputs) ? KeptFlags(source, inputs) : std::vector<std::uint8_t>();
    CorrectedEntries corrected(source, inputs.corrections);
    const EntryOrder before{source, byName_};
    // Each correction makes at most one group of its own.
    const std::size_t groups = source.groupCount() + inputs.corrections.size();
    std::vector<std::uint32_t> slotOfGroup(groups, kNoIndex);
    std::vector<std::uint32_t> lastMember;  // of each group so far, in members_
    members_.reserve(source.size());
    heads_.reserve(std::min(groups, source.size()));
    lastMember.reserve(heads_.capacity());
    for (std::uint32_t i = 0; i < source.size(); ++i) {
        if (!kept.empty() && !kept[i]) continue;
        const Kept entry = corrected.consider(i);
        const auto at = static_cast<std::uint32_t>(members_.size());
        members_.push_back({i, kNoIndex});
        const std::uint64_t key = keyOf(by, source, corrected, entry);
        std::uint32_t& slot = slotOfGroup[corrected.group(entry)];
        if (slot == kNoIndex) {
            slot = static_cast<std::uint32_t>(heads_.size());
            heads_.push_back({key, i, at});
            lastMember.push_back(at);
            continue;
        }
        members_[lastMember[slot]].next = at;
        lastMember[slot] = at;
        Head& head = heads_[slot];
        if (before(key, i, head.key, head.index)) {
            head.key = key;
            head.index = i;
        }
    }
    // A narrow filter keeps a small part of what was reserved for the whole list.
    if (members_.size() < members_.capacity() / 2) members_.shrink_to_fit();
    if (heads_.size() < heads_.capacity() / 2) heads_.shrink_to_fit();
    groupCount_ = heads_.size();
    // Groups come in list order already, by their first member.
    if (groupCount_ > 0) runs_.emplace(0, by == SortBy::ListOrder);
}

std::vector<std::vector<std::uint32_t>> GroupOrder::groups(const OrderInputs& inputs, std::size_t from,
                                                           std::size_t to) {
    to = std::min(to, groupCount_);
    if (from >= to) return {};
    std::vector<Head> placed;
    {
        std::lock_guard lock(mu_);
        sortRange(from - std::min(from, kMinAhead),
                  std::min(groupCount_, to + std::clamp(to, kMinAhead, kMaxAhead)));
        placed.assign(heads_.begin() + static_cast<std::ptrdiff_t>(from),
                      heads_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // The members' keys as the order made them: the same inputs give the same corrections.
    const SortBy by = sortOf(inputs.sort);
    CorrectedEntries corrected(source_, inputs.corrections);
    const EntryOrder before{source_, byName_};
    std::vector<std::vector<std::uint32_t>> out;
    out.reserve(placed.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    for (const Head& head : placed) {
        keyed.clear();
        for (std::uint32_t at = head.first; at != kNoIndex; at = members_[at].next) {
            const std::uint32_t index = members_[at].index;
            keyed.emplace_back(keyOf(by, source_, corrected, corrected.consider(index)), index);
        }
        std::sort(keyed.begin(), keyed.end(),
                  [&](const auto& a, const auto& b) { return before(a.first, a.second, b.first, b.second); });
        std::vector<std::uint32_t>& members = out.emplace_back();
        members.reserve(keyed.size());
        for (const auto& [key, index] : keyed) members.push_back(index);
    }
    return out;
}

void GroupOrder::sortRange(std::size_t from, std::size_t to) {
    if (from >= to) return;
    cut(from);
    cut(to);
    const EntryOrder before{source_, byName_};
    for (auto run = runs_.find(from); run != runs_.end() && run->first < to; ++run) {
        if (run->second) continue;
        const auto next = std::next(run);
        const std::size_t end = next == runs_.end() ? heads_.size() : next->first;
        std::sort(heads_.begin() + static_cast<std::ptrdiff_t>(run->first),
                  heads_.begin() + static_cast<std::ptrdiff_t>(end), before);
        run->second = true;
    }
}

void GroupOrder::cut(std::size_t at) {
    if (at >= heads_.size()) return;
    const auto after = runs_.upper_bound(at);
    const auto run = std::prev(after);  // the first run starts at 0
    if (run->first == at) return;
    if (!run->second) {
        const std::size_t end = after == runs_.end() ? heads_.size() : after->first;
        std::nth_element(heads_.begin() + static_cast<std::ptrdiff_t>(run->first),
                         heads_.begin() + static_cast<std::ptrdiff_t>(at),
                         heads_.begin() + static_cast<std::ptrdiff_t>(end), EntryOrder{source_, byName_});
    }
    runs_.emplace_hint(after, at, run->second);
}

}  // namespace vornex
