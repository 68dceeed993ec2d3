// An order sorted only where pages asked must give the pages of the whole order sorted at once,
// whatever pages came before, ties included.
#include "core/catalog/group_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/corrected_entries.hpp"
#include "core/catalog/entry_filter.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

using Groups = std::vector<std::vector<std::uint32_t>>;

// Names sharing long beginnings, short and empty ones, the same name under several years; ratings
// and dates with few values, signs and zeros of both signs, so that most keys tie.
std::shared_ptr<const CatalogList> tiedList() {
    const char* const names[] = {"Le grand film ", "Le grand film", "Le grand", "A", "", "Été ", "Zorro "};
    const char* const qualities[] = {"", " HD", " 4K"};
    const char* const ratings[] = {"0", "-0", "7.5", "+7.5", "n/a", "-2", "inf", "10", ""};
    std::mt19937 random(5);
    std::vector<Media> items;
    for (int i = 0; i < 20000; ++i) {
        Media media;
        media.id = std::to_string(i);
        media.kind = "movie";
        const int title = static_cast<int>(random() % 9000);
        media.name =
            names[title % 7] + (title % 5 ? std::to_string(title / 7) : "") + qualities[random() % 3];
        if (title % 4 == 0) media.year = std::to_string(1990 + random() % 4);
        if (title % 4 == 1) media.name += " (" + std::to_string(1990 + title % 3) + ")";
        media.rating = ratings[random() % 9];
        media.added = static_cast<std::int64_t>(random() % 7) - 3;
        media.cast = i % 3 == 0 ? "Camille Laurent" : "Hugo Mercier";
        media.categories = {i % 9 == 0 ? "3" : "1"};
        items.push_back(std::move(media));
    }
    return MakeCatalogList("movie", items);
}

// The whole order at once, as a stable sort of the kept entries grouped at their first member.
Groups fullOrder(const CatalogList& list, const OrderInputs& inputs) {
    CorrectedEntries corrected(list, inputs.corrections);
    const EntryFilter filter(list, inputs, corrected);
    std::vector<Kept> kept;
    for (std::uint32_t i = 0; i < list.size(); ++i)
        if (const Kept entry = corrected.consider(i); filter.keeps(entry)) kept.push_back(entry);
    auto by = [&](auto key) {
        std::stable_sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) { return key(a, b); });
    };
    auto entry = [&](const Kept& k) -> const CatalogEntry& { return list.entry(k.index); };
    if (inputs.sort == "name")
        by([&](const Kept& a, const Kept& b) { return list.normName(entry(a)) < list.normName(entry(b)); });
    else if (inputs.sort == "year")
        by([&](const Kept& a, const Kept& b) { return corrected.sortYear(a) > corrected.sortYear(b); });
    else if (inputs.sort == "rating")
        by([&](const Kept& a, const Kept& b) { return entry(a).ratingValue > entry(b).ratingValue; });
    else if (inputs.sort == "new")
        by([&](const Kept& a, const Kept& b) { return entry(a).added > entry(b).added; });
    Groups groups;
    std::unordered_map<std::uint32_t, std::size_t> slotOf;
    for (const Kept& k : kept) {
        auto [slot, added] = slotOf.try_emplace(corrected.group(k), groups.size());
        if (added) groups.emplace_back();
        groups[slot->second].push_back(k.index);
    }
    return groups;
}

struct Filter {
    std::string name;
    std::function<void(OrderInputs&)> apply;
};

const Filter kFilters[] = {
    {"none", [](OrderInputs&) {}},
    {"title", [](OrderInputs& r) { r.query = norm("grand"); }},
    {"year", [](OrderInputs& r) { r.year = "1991"; }},
    {"actor", [](OrderInputs& r) { r.actor = norm("Laurent"); }},
    {"hidden folder", [](OrderInputs& r) { r.hiddenCategories = {"3"}; }},
    {"corrections",
     [](OrderInputs& r) {
         r.corrections["10"] = Value{{"year", "2024"}};
         r.corrections["11"] = Value{{"year", "1990"}, {"cast", "Karim Benali"}};
         r.corrections["12"] = Value{{"year", "1800"}};
     }},
};

TEST(GroupOrder, PagesInAnyOrderAreThoseOfTheFullOrder) {
    const auto list = tiedList();
    constexpr std::size_t kPage = 40;
    for (const std::string sort : {"name", "year", "rating", "new", ""}) {
        for (const Filter& filter : kFilters) {
            OrderInputs inputs;
            inputs.kind = "movie";
            inputs.sort = sort;
            filter.apply(inputs);
            const Groups full = fullOrder(*list, inputs);
            const std::size_t count = full.size();
            const std::size_t middle = count / 2 / kPage * kPage;
            const std::size_t last = count == 0 ? 0 : (count - 1) / kPage * kPage;
            // First, middle and last pages, each the first one asked of a fresh order, then all the
            // pages from the end on one order that the earlier pages partly sorted.
            for (const std::size_t first : {std::size_t{0}, middle, last}) {
                GroupOrder order(*list, inputs);
                ASSERT_EQ(order.groupCount(), count) << sort << ", " << filter.name;
                std::vector<std::size_t> offsets{first};
                for (std::size_t offset = last + kPage; offset >= kPage;) offsets.push_back(offset -= kPage);
                for (const std::size_t offset : offsets) {
                    const std::size_t end = std::min(count, offset + kPage);
                    const Groups expected(full.begin() + offset, full.begin() + end);
                    ASSERT_EQ(order.groups(inputs, offset, offset + kPage), expected)
                        << "sort " << sort << ", " << filter.name << ", page at " << offset << " after "
                        << first;
                }
            }
        }
    }
}

TEST(GroupOrder, AGroupPlacedByItsBestMemberListsEveryMember) {
    // The 4K version sorts first by rating though it comes last in the list.
    std::vector<Media> items(3);
    const char* const names[] = {"Film", "Autre", "Film 4K"};
    const char* const ratings[] = {"2", "5", "9"};
    for (int i = 0; i < 3; ++i) {
        items[i].id = std::to_string(i);
        items[i].kind = "movie";
        items[i].name = names[i];
        items[i].rating = ratings[i];
    }
    const auto list = MakeCatalogList("movie", items);
    OrderInputs inputs;
    inputs.kind = "movie";
    inputs.sort = "rating";
    GroupOrder order(*list, inputs);
    EXPECT_EQ(order.groupCount(), 2u);
    EXPECT_EQ(order.groups(inputs, 0, 5), (Groups{{2, 0}, {1}}));
    EXPECT_EQ(order.groups(inputs, 1, 2), (Groups{{1}}));
    EXPECT_EQ(order.groups(inputs, 2, 3), Groups{});
}

}  // namespace
}  // namespace vornex
