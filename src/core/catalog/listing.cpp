/*
 * Makes a page in two stages: an order of the whole list (filter, sort, group), which depends only
 * on the OrderInputs, and a slice of that order, which depends on offset and limit. The order
 * holds entry indexes alone, and full Media copies are made just for the groups on the page.
 * ListPage looks for a stored order first, while ListPageUncached runs the same two stages without
 * the store. Favourites and history take a separate path, straight from the preferences.
 */
#include "core/catalog/listing.hpp"

#include <algorithm>

#include "core/catalog/corrected_entries.hpp"
#include "core/catalog/entry_filter.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// Above this many kept entries, walking the list's name order beats sorting them.
constexpr std::size_t kSortThreshold = 4096;

// Stable by normalised name: a large selection follows the list's own name order.
void sortByName(std::vector<Kept>& kept, const CatalogList& source) {
    // A selection of exactly 4096 entries is still sorted here.
    if (kept.size() <= kSortThreshold) {
        std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
            return source.normName(source.entry(a.index)) < source.normName(source.entry(b.index));
        });
        return;
    }
    // Maps an entry's index in the list to its place in kept, with kNoIndex for entries the filter
    // dropped. Walking nameOrder then picks the kept ones out in name order, without comparing any
    // names. An index missing from nameOrder would be lost, so that order has to cover the whole
    // list.
    std::vector<std::uint32_t> position(source.size(), kNoIndex);
    for (std::uint32_t i = 0; i < kept.size(); ++i) position[kept[i].index] = i;
    std::vector<Kept> ordered;
    ordered.reserve(kept.size());
    for (std::uint32_t index : source.nameOrder())
        if (position[index] != kNoIndex) ordered.push_back(kept[position[index]]);
    kept = std::move(ordered);
}

template <class Key>
void sortDescending(std::vector<Kept>& kept, Key key) {
    // Stability matters: entries with equal keys stay in list order, and the first of a group in
    // this order becomes its representative.
    std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) { return key(a) > key(b); });
}

void sortKept(std::vector<Kept>& kept, const CatalogList& source, const CorrectedEntries& corrected,
              const std::string& sort) {
    // Names, ratings and added times come from the list itself; the year alone goes through the
    // corrections. An unknown sort falls through and leaves the list order.
    if (sort == "name")
        sortByName(kept, source);
    else if (sort == "year")
        sortDescending(kept, [&](const Kept& k) { return corrected.sortYear(k); });
    else if (sort == "rating")
        sortDescending(kept, [&](const Kept& k) { return source.entry(k.index).ratingValue; });
    else if (sort == "new")
        sortDescending(kept, [&](const Kept& k) { return source.entry(k.index).added; });
}

// The kept entries grouped: each group at the place of its first member, its members in sorted
// order behind it.
std::shared_ptr<const ListOrder> groupedOrder(const std::vector<Kept>& kept,
                                              const CorrectedEntries& corrected) {
    // Chains through the kept entries: the first member of each group in order, and for each kept
    // entry the next member of its group.
    std::vector<std::uint32_t> heads;
    // With kept entries of groups 5, 7, 5, heads becomes {0, 1}, tails {2, 1} and next[0] is 2.
    // The members then come out as entries 0, 2, 1 of kept, with groupStarts {0, 2, 3}. Links
    // instead of a vector per group save an allocation for each title.
    std::vector<std::uint32_t> next(kept.size(), kNoIndex);
    std::vector<std::uint32_t> slotOfGroup(corrected.groupCount(), kNoIndex);
    std::vector<std::uint32_t> tails;
    for (std::uint32_t i = 0; i < kept.size(); ++i) {
        // A reference, so that the first member of a group records its slot for the later ones.
        // Group numbers must lie below corrected.groupCount().
        std::uint32_t& slot = slotOfGroup[corrected.group(kept[i])];
        if (slot == kNoIndex) {
            slot = static_cast<std::uint32_t>(heads.size());
            heads.push_back(i);
            tails.push_back(i);
        } else {
            // The old tail must be linked to the new member before the tail moves on.
            next[tails[slot]] = i;
            tails[slot] = i;
        }
    }
    auto order = std::make_shared<ListOrder>();
    order->members.reserve(kept.size());
    order->groupStarts.reserve(heads.size() + 1);
    for (std::uint32_t head : heads) {
        order->groupStarts.push_back(static_cast<std::uint32_t>(order->members.size()));
        for (std::uint32_t i = head; i != kNoIndex; i = next[i]) order->members.push_back(kept[i].index);
    }
    // The closing bound lets a reader take groupStarts[slot + 1] for the last group too. With
    // nothing kept, groupStarts is {0} and groupCount gives 0.
    order->groupStarts.push_back(static_cast<std::uint32_t>(order->members.size()));
    return order;
}

std::shared_ptr<const ListOrder> makeOrder(const CatalogList& source, const OrderInputs& request) {
    CorrectedEntries corrected(source, request.corrections);
    // KeptEntries fills `corrected` as it goes, and both sorting and grouping read from it, so the
    // three steps can't change places.
    std::vector<Kept> kept = KeptEntries(source, request, corrected);
    sortKept(kept, source, corrected, request.sort);
    return groupedOrder(kept, corrected);
}

// The item as the page shows it: with the panel's corrections of its year and cast.
Media pageMedia(const CatalogList& source, std::uint32_t index, const ListingRequest& request) {
    Media media = source.media(index);
    // Without corrections the copy from the list goes out as it is, and no lookup is made for any
    // item.
    if (request.corrections.empty()) return media;
    auto correction = request.corrections.find(media.id);
    if (correction == request.corrections.end()) return media;
    media.year = CorrectedText(correction->second, "year", media.year);
    media.cast = CorrectedText(correction->second, "cast", media.cast);
    return media;
}

ListingGroup groupAt(const CatalogList& source, const ListOrder& order, std::size_t slot,
                     const ListingRequest& request) {
    // A copy, since the order is shared read-only between pages and the sort below moves the
    // members about.
    std::vector<std::uint32_t> members(order.members.begin() + order.groupStarts[slot],
                                       order.members.begin() + order.groupStarts[slot + 1]);
    ListingGroup group;
    // Taken before the sort by quality, while the front is still the group's first entry in the
    // sorted list.
    group.representative = pageMedia(source, members.front(), request);
    // Versions of equal quality keep their list order.
    std::stable_sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
        return source.entry(a).quality > source.entry(b).quality;
    });
    group.versions.reserve(members.size());
    for (std::uint32_t member : members) group.versions.push_back(pageMedia(source, member, request));
    return group;
}

ListingPage pageOf(const CatalogList& source, const ListOrder& order, const ListingRequest& request) {
    ListingPage page;
    page.count = static_cast<std::int64_t>(order.groupCount());
    // An offset past the end becomes the count, which gives an empty page, and a negative one
    // becomes 0.
    page.offset = std::clamp<std::int64_t>(request.offset, 0, page.count);
    // A limit out of range falls back to the default and isn't cut to the maximum: 200 gives 80
    // groups, not 160. With 100 groups, offset 80 and limit 0, the end is min(100, 160) and the
    // page holds 20.
    const std::int64_t limit =
        request.limit >= 1 && request.limit <= kMaxPageSize ? request.limit : kDefaultPageSize;
    const std::int64_t end = std::min(page.count, page.offset + limit);
    for (std::int64_t slot = page.offset; slot < end; ++slot)
        page.groups.push_back(groupAt(source, order, static_cast<std::size_t>(slot), request));
    return page;
}

// Favourites of replay items are stored as live ones, so replay has to search under that kind.
std::string_view preferenceKind(std::string_view kind) {
    return kind == "replay" ? "live" : kind;
}

}  // namespace

ListingPage ListPage(const CatalogList& source, const ListingRequest& request) {
    // Seen as OrderInputs, the request loses offset and limit, so the pages at offsets 0 and 80 of
    // one search share an order.
    const OrderInputs& inputs = request;
    // The shared pointer keeps the order alive while the page is cut, even if other requests push
    // it out of the store meanwhile.
    std::shared_ptr<const ListOrder> order = source.orders().find(inputs);
    if (!order) {
        order = makeOrder(source, request);
        source.orders().keep(inputs, order);
    }
    return pageOf(source, *order, request);
}

ListingPage ListPageUncached(const CatalogList& source, const ListingRequest& request) {
    // The temporary order lives until pageOf has returned, and the page holds copies of the items,
    // not references into it.
    return pageOf(source, *makeOrder(source, request), request);
}

std::vector<Media> favoritesOf(const Preferences& prefs, std::string_view kind) {
    const std::string_view storedKind = preferenceKind(kind);
    std::vector<std::pair<std::string, Media>> found;
    for (const auto& [key, media] : prefs.favorites) {
        if (media.kind != storedKind) continue;
        if (kind == "replay" && media.archive <= 0) continue;
        Media copy = media;
        copy.kind = std::string(kind);
        // std::move is only a cast here: the pair is built inside emplace_back, after norm has
        // read the name.
        found.emplace_back(norm(copy.name), std::move(copy));
    }
    // The identifier settles equal names, so the result doesn't hang on the order in which
    // favorites is walked.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });
    std::vector<Media> list;
    list.reserve(found.size());
    for (auto& [name, media] : found) list.push_back(std::move(media));
    return list;
}

std::vector<Media> historyOf(const Preferences& prefs, std::string_view kind) {
    std::vector<Media> list;
    // The kind is compared as given, without the step from replay to live that favourites take.
    for (const Media& media : prefs.recents)
        if (media.kind == kind) list.push_back(media);
    return list;
}

}  // namespace vornex
