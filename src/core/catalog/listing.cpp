#include "core/catalog/listing.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// Above this many kept entries, walking the list's name order beats sorting them.
constexpr std::size_t kSortThreshold = 4096;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Kept {
    std::uint32_t index;       // in the source list
    std::uint32_t correction;  // in the request's corrected entries, or kNone
};

// A correction's text for `key`, or the entry's own when the panel gives none.
std::string correctedText(const Value& correction, std::string_view key, std::string_view own) {
    std::string text = Text(correction[key]);
    return text.empty() ? std::string(own) : text;
}

// An entry whose year or cast the panel corrected, with the keys those feed.
struct Corrected {
    std::string year;
    std::string cast;
    std::uint16_t titleYear = 0;
    std::uint16_t sortYear = 0;
    std::uint32_t group = 0;
};

// Entries of one page request: the source's own, or corrected copies with their keys redone.
class Candidates {
public:
    Candidates(const CatalogList& source, const OrderInputs& request)
        : source_(source), request_(request), wantedYear_(wantedYear(request.year)) {
        if (!request.actor.empty()) discoverKeys_ = discoverKeys(request);
    }

    // The entry as the page sees it, or nothing when a filter leaves it out.
    std::optional<Kept> consider(std::uint32_t index) {
        const CatalogEntry& entry = source_.entry(index);
        Kept kept{index, kNone};
        if (!request_.corrections.empty()) {
            auto correction = request_.corrections.find(source_.text(entry.id));
            if (correction != request_.corrections.end())
                kept.correction = corrected(entry, correction->second);
        }
        if (isHidden(entry) || !matchesQuery(entry) || !matchesYear(kept) || !matchesActor(kept))
            return std::nullopt;
        return kept;
    }

    std::size_t groupCount() const { return source_.groupCount() + extraKeys_.size(); }
    std::uint32_t group(const Kept& kept) const {
        return kept.correction == kNone ? source_.entry(kept.index).group : corrected_[kept.correction].group;
    }
    std::uint16_t sortYear(const Kept& kept) const {
        return kept.correction == kNone ? source_.entry(kept.index).sortYear
                                        : corrected_[kept.correction].sortYear;
    }
    std::string_view normName(const Kept& kept) const { return source_.normName(source_.entry(kept.index)); }

private:
    // The filter as the only text `year` could give: a year of four digits, else none at all.
    static int wantedYear(const std::string& filter) {
        if (filter.empty()) return 0;
        int value = yearNumber(filter);
        return filter.size() == 4 && value ? value : -1;
    }

    static std::unordered_set<std::string> discoverKeys(const OrderInputs& request) {
        std::unordered_set<std::string> keys;
        for (const Value& match : request.discoverMatches) {
            const std::string matchYear = Text(match["year"]);
            for (const char* title : {"title", "original_title"})
                keys.insert(canonicalKey(request.kind, Text(match[title]), matchYear));
        }
        return keys;
    }

    std::uint32_t corrected(const CatalogEntry& entry, const Value& correction) {
        Corrected item;
        item.year = correctedText(correction, "year", source_.text(entry.year));
        item.cast = correctedText(correction, "cast", source_.text(entry.cast));
        const std::string_view name = source_.text(entry.name);
        item.titleYear = titleYearOf(item.year, name);
        item.sortYear = sortYearOf(item.year, name);
        std::string key = canonicalKey(source_.kind(), name, item.year);
        if (auto group = source_.groupOf(key)) {
            item.group = *group;
        } else {
            auto [position, added] = extraGroups_.try_emplace(key, static_cast<std::uint32_t>(groupCount()));
            if (added) extraKeys_.push_back(key);
            item.group = position->second;
        }
        corrected_.push_back(std::move(item));
        return static_cast<std::uint32_t>(corrected_.size() - 1);
    }

    const std::string& keyOf(std::uint32_t group) const {
        return group < source_.groupCount() ? source_.groupKey(group)
                                            : extraKeys_[group - source_.groupCount()];
    }

    bool isHidden(const CatalogEntry& entry) const {
        if (request_.hiddenCategories.empty()) return false;
        for (std::uint32_t n = 0; n < entry.categoryCount; ++n)
            if (request_.hiddenCategories.contains(source_.category(entry, n))) return true;
        return false;
    }

    bool matchesQuery(const CatalogEntry& entry) const {
        return request_.query.empty() || source_.normName(entry).find(request_.query) != std::string::npos;
    }

    bool matchesYear(const Kept& kept) const {
        if (wantedYear_ == 0) return true;
        const CatalogEntry& entry = source_.entry(kept.index);
        int found = kept.correction == kNone ? entry.titleYear : corrected_[kept.correction].titleYear;
        // year(details year + " " + Year + " " + Name): the details come first when they hold one.
        auto details = request_.detailsYears.find(source_.text(entry.id));
        if (details != request_.detailsYears.end()) {
            if (int detailsYear = yearNumber(details->second)) found = detailsYear;
        }
        return found == wantedYear_;
    }

    bool matchesActor(const Kept& kept) const {
        if (request_.actor.empty()) return true;
        const CatalogEntry& entry = source_.entry(kept.index);
        const std::string_view cast = kept.correction == kNone
                                          ? source_.text(entry.cast)
                                          : std::string_view(corrected_[kept.correction].cast);
        if (norm(cast).find(request_.actor) != std::string::npos) return true;
        if (auto line = request_.castLines.find(source_.text(entry.id)); line != request_.castLines.end()) {
            if (norm(line->second).find(request_.actor) != std::string::npos) return true;
        }
        return discoverKeys_.contains(keyOf(group(kept)));
    }

    const CatalogList& source_;
    const OrderInputs& request_;
    const int wantedYear_;  // 0: no filter; -1: a filter no entry can meet
    std::unordered_set<std::string> discoverKeys_;
    std::vector<Corrected> corrected_;
    std::unordered_map<std::string, std::uint32_t> extraGroups_;
    std::vector<std::string> extraKeys_;
};

std::vector<Kept> keptEntries(const CatalogList& source, Candidates& candidates) {
    std::vector<Kept> kept;
    for (std::uint32_t i = 0; i < source.size(); ++i) {
        if (auto entry = candidates.consider(i)) kept.push_back(*entry);
    }
    return kept;
}

// Stable by normalised name: a large selection follows the list's own name order.
void sortByName(std::vector<Kept>& kept, const CatalogList& source, const Candidates& candidates) {
    if (kept.size() <= kSortThreshold) {
        std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
            return candidates.normName(a) < candidates.normName(b);
        });
        return;
    }
    std::vector<std::uint32_t> position(source.size(), kNone);
    for (std::uint32_t i = 0; i < kept.size(); ++i) position[kept[i].index] = i;
    std::vector<Kept> ordered;
    ordered.reserve(kept.size());
    for (std::uint32_t index : source.nameOrder())
        if (position[index] != kNone) ordered.push_back(kept[position[index]]);
    kept = std::move(ordered);
}

template <class Key>
void sortDescending(std::vector<Kept>& kept, Key key) {
    std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) { return key(a) > key(b); });
}

void sortKept(std::vector<Kept>& kept, const CatalogList& source, const Candidates& candidates,
              const std::string& sort) {
    if (sort == "name")
        sortByName(kept, source, candidates);
    else if (sort == "year")
        sortDescending(kept, [&](const Kept& k) { return candidates.sortYear(k); });
    else if (sort == "rating")
        sortDescending(kept, [&](const Kept& k) { return source.entry(k.index).ratingValue; });
    else if (sort == "new")
        sortDescending(kept, [&](const Kept& k) { return source.entry(k.index).added; });
}

// The kept entries grouped: each group at the place of its first member, its members in sorted
// order behind it.
std::shared_ptr<const ListOrder> groupedOrder(const std::vector<Kept>& kept, const Candidates& candidates) {
    // Chains through the kept entries: the first member of each group in order, and for each kept
    // entry the next member of its group.
    std::vector<std::uint32_t> heads;
    std::vector<std::uint32_t> next(kept.size(), kNone);
    std::vector<std::uint32_t> slotOfGroup(candidates.groupCount(), kNone);
    std::vector<std::uint32_t> tails;
    for (std::uint32_t i = 0; i < kept.size(); ++i) {
        std::uint32_t& slot = slotOfGroup[candidates.group(kept[i])];
        if (slot == kNone) {
            slot = static_cast<std::uint32_t>(heads.size());
            heads.push_back(i);
            tails.push_back(i);
        } else {
            next[tails[slot]] = i;
            tails[slot] = i;
        }
    }
    auto order = std::make_shared<ListOrder>();
    order->members.reserve(kept.size());
    order->groupStarts.reserve(heads.size() + 1);
    for (std::uint32_t head : heads) {
        order->groupStarts.push_back(static_cast<std::uint32_t>(order->members.size()));
        for (std::uint32_t i = head; i != kNone; i = next[i]) order->members.push_back(kept[i].index);
    }
    order->groupStarts.push_back(static_cast<std::uint32_t>(order->members.size()));
    return order;
}

std::shared_ptr<const ListOrder> makeOrder(const CatalogList& source, const OrderInputs& request) {
    Candidates candidates(source, request);
    std::vector<Kept> kept = keptEntries(source, candidates);
    sortKept(kept, source, candidates, request.sort);
    return groupedOrder(kept, candidates);
}

// The item as the page shows it: with the panel's corrections of its year and cast.
Media pageMedia(const CatalogList& source, std::uint32_t index, const ListingRequest& request) {
    Media media = source.media(index);
    if (request.corrections.empty()) return media;
    auto correction = request.corrections.find(media.id);
    if (correction == request.corrections.end()) return media;
    media.year = correctedText(correction->second, "year", media.year);
    media.cast = correctedText(correction->second, "cast", media.cast);
    return media;
}

ListingGroup groupAt(const CatalogList& source, const ListOrder& order, std::size_t slot,
                     const ListingRequest& request) {
    std::vector<std::uint32_t> members(order.members.begin() + order.groupStarts[slot],
                                       order.members.begin() + order.groupStarts[slot + 1]);
    ListingGroup group;
    group.representative = pageMedia(source, members.front(), request);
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
    page.offset = std::clamp<std::int64_t>(request.offset, 0, page.count);
    const std::int64_t limit =
        request.limit >= 1 && request.limit <= kMaxPageSize ? request.limit : kDefaultPageSize;
    const std::int64_t end = std::min(page.count, page.offset + limit);
    for (std::int64_t slot = page.offset; slot < end; ++slot)
        page.groups.push_back(groupAt(source, order, static_cast<std::size_t>(slot), request));
    return page;
}

std::string_view preferenceKind(std::string_view kind) {
    return kind == "replay" ? "live" : kind;
}

}  // namespace

ListingPage ListPage(const CatalogList& source, const ListingRequest& request) {
    const OrderInputs& inputs = request;
    std::shared_ptr<const ListOrder> order = source.orders().find(inputs);
    if (!order) {
        order = makeOrder(source, request);
        source.orders().keep(inputs, order);
    }
    return pageOf(source, *order, request);
}

ListingPage ListPageUncached(const CatalogList& source, const ListingRequest& request) {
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

std::vector<Media> historyOf(const Preferences& prefs, std::string_view kind) {
    std::vector<Media> list;
    for (const Media& media : prefs.recents)
        if (media.kind == kind) list.push_back(media);
    return list;
}

}  // namespace vornex
