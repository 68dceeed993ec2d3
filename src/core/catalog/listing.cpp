/*
 * Cuts one page of title groups out of a catalogue list, and picks a kind's favourites and recent
 * items from the preferences. A page request gets a GroupOrder, kept by the list or newly made,
 * takes the groups between two positions from it and turns their entry indexes into items.
 * Corrections of year and cast touch only the copies put on the page.
 */
#include "core/catalog/listing.hpp"

#include <algorithm>

#include "core/catalog/corrected_entries.hpp"
#include "core/catalog/group_order.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The item as the page shows it: with the panel's corrections of its year and cast.
Media pageMedia(const CatalogList& source, std::uint32_t index, const ListingRequest& request) {
    Media media = source.media(index);
    if (request.corrections.empty()) return media;
    auto correction = request.corrections.find(media.id);
    if (correction == request.corrections.end()) return media;
    media.year = CorrectedText(correction->second, "year", media.year);
    media.cast = CorrectedText(correction->second, "cast", media.cast);
    return media;
}

// `members` must not be empty. The representative is taken before the sort, while the front is
// still the group's first entry. The sort is stable, so versions of equal quality keep their
// order.
ListingGroup groupOf(const CatalogList& source, std::vector<std::uint32_t> members,
                     const ListingRequest& request) {
    ListingGroup group;
    group.representative = pageMedia(source, members.front(), request);
    std::stable_sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
        return source.entry(a).quality > source.entry(b).quality;
    });
    group.versions.reserve(members.size());
    for (std::uint32_t member : members) group.versions.push_back(pageMedia(source, member, request));
    return group;
}

ListingPage pageOf(const CatalogList& source, GroupOrder& order, const ListingRequest& request) {
    ListingPage page;
    page.count = static_cast<std::int64_t>(order.groupCount());
    // An offset past the end gives an empty page: with 100 groups, 500 becomes 100.
    page.offset = std::clamp<std::int64_t>(request.offset, 0, page.count);
    // A limit outside 1 to 160 becomes 80, not the nearest bound: 161 gives 80.
    const std::int64_t limit =
        request.limit >= 1 && request.limit <= kMaxPageSize ? request.limit : kDefaultPageSize;
    const std::int64_t end = std::min(page.count, page.offset + limit);
    auto groups = order.groups(request, static_cast<std::size_t>(page.offset), static_cast<std::size_t>(end));
    page.groups.reserve(groups.size());
    for (auto& members : groups) page.groups.push_back(groupOf(source, std::move(members), request));
    return page;
}

std::string_view preferenceKind(std::string_view kind) {
    return kind == "replay" ? "live" : kind;
}

}  // namespace

ListingPage ListPage(const CatalogList& source, const ListingRequest& request) {
    // Only this part of the request is the key, so requests that differ just in offset or limit
    // share an order.
    const OrderInputs& inputs = request;
    std::shared_ptr<GroupOrder> order = source.orders().find(inputs);
    if (!order) {
        // Built while the lock of ListOrders is free, so a long build does not hold up other
        // look-ups.
        order = std::make_shared<GroupOrder>(source, inputs);
        source.orders().keep(inputs, order);
    }
    return pageOf(source, *order, request);
}

ListingPage ListPageUncached(const CatalogList& source, const ListingRequest& request) {
    GroupOrder order(source, request);
    return pageOf(source, order, request);
}

std::vector<Media> favoritesOf(const Preferences& prefs, std::string_view kind) {
    const std::string_view storedKind = preferenceKind(kind);
    std::vector<std::pair<std::string, Media>> found;
    for (const auto& [key, media] : prefs.favorites) {
        if (media.kind != storedKind) continue;
        if (kind == "replay" && media.archive <= 0) continue;
        Media copy = media;
        copy.kind = std::string(kind);
        // `norm` reads the name before emplace_back moves the copy, and runs once per favourite,
        // not at each comparison.
        found.emplace_back(norm(copy.name), std::move(copy));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.id < b.second.id;
    });
    std::vector<Media> list;
    list.reserve(found.size());
    for (auto& [name, media] : found) list.push_back(std::move(media));
    return list;
}

// Unlike for favourites, "replay" is not mapped to "live" here.
std::vector<Media> historyOf(const Preferences& prefs, std::string_view kind) {
    std::vector<Media> list;
    for (const Media& media : prefs.recents)
        if (media.kind == kind) list.push_back(media);
    return list;
}

}  // namespace vornex
