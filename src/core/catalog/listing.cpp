#include "core/catalog/listing.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// Above this many kept entries, walking the list's name order beats sorting them.
constexpr std::size_t kSortThreshold = 4096;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Kept {
    std::uint32_t index;  // in the source list
    const CatalogEntry* entry;
};

// Entries of one page request: the source's own, or corrected copies with their keys redone.
class Candidates {
public:
    Candidates(const CatalogList& source, const ListingRequest& request)
        : source_(source), request_(request), wantedYear_(wantedYear(request.year)) {
        if (!request.actor.empty()) discoverKeys_ = discoverKeys(request);
    }

    // The entry as the page sees it, or null when a filter leaves it out.
    const CatalogEntry* consider(const CatalogEntry& original) {
        const CatalogEntry* entry = &original;
        if (!request_.corrections.empty()) {
            auto correction = request_.corrections.find(original.media.id);
            if (correction != request_.corrections.end()) entry = &corrected(original, correction->second);
        }
        if (isHidden(*entry) || !matchesQuery(*entry) || !matchesYear(*entry) || !matchesActor(*entry))
            return nullptr;
        return entry;
    }

    std::size_t groupCount() const { return source_.groupCount() + extraKeys_.size(); }

private:
    // The filter as the only text `year` could give: a year of four digits, else none at all.
    static int wantedYear(const std::string& filter) {
        if (filter.empty()) return 0;
        int value = yearNumber(filter);
        return filter.size() == 4 && value ? value : -1;
    }

    static std::unordered_set<std::string> discoverKeys(const ListingRequest& request) {
        std::unordered_set<std::string> keys;
        for (const Value& match : request.discoverMatches) {
            const std::string matchYear = Text(match["year"]);
            for (const char* title : {"title", "original_title"})
                keys.insert(canonicalKey(request.kind, Text(match[title]), matchYear));
        }
        return keys;
    }

    const CatalogEntry& corrected(const CatalogEntry& original, const Value& correction) {
        Media media = original.media;
        if (std::string text = Text(correction["year"]); !text.empty()) media.year = std::move(text);
        if (std::string text = Text(correction["cast"]); !text.empty()) media.cast = std::move(text);
        CatalogEntry& entry = corrected_.emplace_back(DeriveEntry(std::move(media)));
        std::string key = entryKey(entry);
        if (auto group = source_.groupOf(key)) {
            entry.group = *group;
        } else {
            auto [position, added] = extraGroups_.try_emplace(
                key, static_cast<std::uint32_t>(source_.groupCount() + extraKeys_.size()));
            if (added) extraKeys_.push_back(key);
            entry.group = position->second;
        }
        return entry;
    }

    const std::string& keyOf(const CatalogEntry& entry) const {
        return entry.group < source_.groupCount() ? source_.groupKey(entry.group)
                                                  : extraKeys_[entry.group - source_.groupCount()];
    }

    bool isHidden(const CatalogEntry& entry) const {
        if (request_.hiddenCategories.empty()) return false;
        return std::any_of(entry.media.categories.begin(), entry.media.categories.end(),
                           [&](const std::string& id) { return request_.hiddenCategories.contains(id); });
    }

    bool matchesQuery(const CatalogEntry& entry) const {
        return request_.query.empty() || entry.normName.find(request_.query) != std::string::npos;
    }

    bool matchesYear(const CatalogEntry& entry) const {
        if (wantedYear_ == 0) return true;
        int found = entry.titleYear;
        // year(details year + " " + Year + " " + Name): the details come first when they hold one.
        if (auto details = request_.detailsYears.find(entry.media.id);
            details != request_.detailsYears.end()) {
            if (int detailsYear = yearNumber(details->second)) found = detailsYear;
        }
        return found == wantedYear_;
    }

    bool matchesActor(const CatalogEntry& entry) const {
        if (request_.actor.empty()) return true;
        if (norm(entry.media.cast).find(request_.actor) != std::string::npos) return true;
        if (auto line = request_.castLines.find(entry.media.id); line != request_.castLines.end()) {
            if (norm(line->second).find(request_.actor) != std::string::npos) return true;
        }
        return discoverKeys_.contains(keyOf(entry));
    }

    const CatalogList& source_;
    const ListingRequest& request_;
    const int wantedYear_;  // 0: no filter; -1: a filter no entry can meet
    std::unordered_set<std::string> discoverKeys_;
    std::deque<CatalogEntry> corrected_;  // addresses stay put as it grows
    std::unordered_map<std::string, std::uint32_t> extraGroups_;
    std::vector<std::string> extraKeys_;
};

std::vector<Kept> keptEntries(const CatalogList& source, Candidates& candidates) {
    std::vector<Kept> kept;
    const auto& entries = source.entries();
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (const CatalogEntry* entry = candidates.consider(entries[i])) kept.push_back({i, entry});
    }
    return kept;
}

// Stable by normalised name: a large selection follows the list's own name order.
void sortByName(std::vector<Kept>& kept, const CatalogList& source) {
    if (kept.size() <= kSortThreshold) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Kept& a, const Kept& b) { return a.entry->normName < b.entry->normName; });
        return;
    }
    std::vector<const CatalogEntry*> byIndex(source.size(), nullptr);
    for (const Kept& item : kept) byIndex[item.index] = item.entry;
    kept.clear();
    for (std::uint32_t index : source.nameOrder())
        if (byIndex[index]) kept.push_back({index, byIndex[index]});
}

template <class Key>
void sortDescending(std::vector<Kept>& kept, Key key) {
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Kept& a, const Kept& b) { return key(*a.entry) > key(*b.entry); });
}

void sortKept(std::vector<Kept>& kept, const CatalogList& source, const std::string& sort) {
    if (sort == "name")
        sortByName(kept, source);
    else if (sort == "year")
        sortDescending(kept, [](const CatalogEntry& e) { return e.sortYear; });
    else if (sort == "rating")
        sortDescending(kept, [](const CatalogEntry& e) { return e.rating; });
    else if (sort == "new")
        sortDescending(kept, [](const CatalogEntry& e) { return e.media.added; });
}

// Groups as chains through the kept entries: the first member of each group in order, and for each
// kept entry the next member of its group.
struct Chains {
    std::vector<std::uint32_t> heads;
    std::vector<std::uint32_t> next;
};

Chains chainGroups(const std::vector<Kept>& kept, std::size_t groupCount) {
    Chains chains;
    chains.next.assign(kept.size(), kNone);
    std::vector<std::uint32_t> slotOfGroup(groupCount, kNone);
    std::vector<std::uint32_t> tails;
    for (std::uint32_t i = 0; i < kept.size(); ++i) {
        std::uint32_t& slot = slotOfGroup[kept[i].entry->group];
        if (slot == kNone) {
            slot = static_cast<std::uint32_t>(chains.heads.size());
            chains.heads.push_back(i);
            tails.push_back(i);
        } else {
            chains.next[tails[slot]] = i;
            tails[slot] = i;
        }
    }
    return chains;
}

ListingGroup groupAt(const std::vector<Kept>& kept, const Chains& chains, std::uint32_t head) {
    std::vector<const CatalogEntry*> members;
    for (std::uint32_t i = head; i != kNone; i = chains.next[i]) members.push_back(kept[i].entry);
    std::stable_sort(members.begin(), members.end(),
                     [](const CatalogEntry* a, const CatalogEntry* b) { return a->quality > b->quality; });
    ListingGroup group;
    group.representative = kept[head].entry->media;
    group.versions.reserve(members.size());
    for (const CatalogEntry* member : members) group.versions.push_back(member->media);
    return group;
}

std::string_view preferenceKind(std::string_view kind) {
    return kind == "replay" ? "live" : kind;
}

}  // namespace

ListingPage ListPage(const CatalogList& source, const ListingRequest& request) {
    Candidates candidates(source, request);
    std::vector<Kept> kept = keptEntries(source, candidates);
    sortKept(kept, source, request.sort);
    const Chains chains = chainGroups(kept, candidates.groupCount());

    ListingPage page;
    page.count = static_cast<std::int64_t>(chains.heads.size());
    page.offset = std::clamp<std::int64_t>(request.offset, 0, page.count);
    const std::int64_t limit =
        request.limit >= 1 && request.limit <= kMaxPageSize ? request.limit : kDefaultPageSize;
    const std::int64_t end = std::min(page.count, page.offset + limit);
    for (std::int64_t slot = page.offset; slot < end; ++slot)
        page.groups.push_back(groupAt(kept, chains, chains.heads[static_cast<std::size_t>(slot)]));
    return page;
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
