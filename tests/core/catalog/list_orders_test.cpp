// Pages cut from a kept order must be exactly the pages made afresh, whatever changed between them.
#include "core/catalog/list_orders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog/entry_filter.hpp"
#include "core/catalog/listing.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The picks below index this array with values from 0 to 3, so it needs at least four names. The
// filters search for Laurent, Mercier and Léa, and renaming those would leave their cases with
// nothing to find.
const char* const kActors[] = {"Camille Laurent", "Hugo Mercier", "Léa Fontaine", "Karim Benali"};
const char* const kQualities[] = {"", " HD", " 4K", " FHD"};

// Titles in quality versions, some years only in the name, ratings and dates that tie, two folders.
std::shared_ptr<const CatalogList> sampleList() {
    // The fixed seed gives the same 700 entries on every call, so the ids written in kCases mean
    // the same entries in each run.
    std::mt19937 random(11);
    std::vector<Media> items;
    for (int i = 0; i < 700; ++i) {
        Media media;
        media.id = std::to_string(1000 + i);
        media.kind = "movie";
        // 700 entries draw from 260 titles, so many titles come in several versions. The year
        // follows from the title, not from a new draw, so versions of one title agree: 42 is
        // written with (1992) in its name, 43 gets 1993 in the year field, and 44 has no year at
        // all.
        const int title = static_cast<int>(random() % 260);
        media.name = "Film " + std::to_string(title) + kQualities[random() % 4];
        if (title % 3 == 0) media.name += " (" + std::to_string(1990 + title % 20) + ")";
        if (title % 3 == 1) media.year = std::to_string(1990 + title % 20);
        media.rating = std::to_string(random() % 10);
        media.added = static_cast<std::int64_t>(random() % 50);
        media.cast = i % 5 == 0 ? kActors[random() % 4] : "";
        media.categories = {i % 7 == 0 ? "3" : "1"};
        items.push_back(std::move(media));
    }
    return MakeCatalogList("movie", items);
}

// Everything of a page that the page object shows, versions included.
std::vector<std::string> shown(const ListingPage& page) {
    // Count and offset go in first, so two pages without groups still differ when their totals do.
    std::vector<std::string> out{std::to_string(page.count), std::to_string(page.offset)};
    for (const ListingGroup& group : page.groups) {
        out.push_back("group " + group.representative.id);
        for (const Media& version : group.versions)
            out.push_back(version.id + "|" + version.year + "|" + version.cast);
    }
    return out;
}

// The filter runs once, before the first page, and its settings hold for the whole run. A null
// second function means the inputs never change.
struct Case {
    std::string name;
    std::function<void(ListingRequest&)> filter;
    // Applied before the third page: something the filters read changes between pages.
    std::function<void(ListingRequest&)> between;
};

const Case kCases[] = {
    {"plain", [](ListingRequest&) {}, nullptr},
    {"title", [](ListingRequest& r) { r.query = norm("Film 1"); }, nullptr},
    {"year", [](ListingRequest& r) { r.year = "1995"; },
     [](ListingRequest& r) {
         r.detailsYears["1001"] = "1995-05-01";
         r.detailsYears["1002"] = "1995";
     }},
    {"actor", [](ListingRequest& r) { r.actor = norm("Laurent"); },
     [](ListingRequest& r) {
         // Ids 1100 to 1159 are sixty entries, and only the twelve whose index divides by five
         // were given a cast in sampleList. The other 48 get their first cast line here, so an
         // order kept from before the change would miss them.
         for (int id = 1100; id < 1160; ++id) r.castLines[std::to_string(id)] = "Camille Laurent";
     }},
    {"actor found by the panel", [](ListingRequest& r) { r.actor = norm("Mercier"); },
     [](ListingRequest& r) {
         // The match has an empty year, while sampleList writes title 12 with (2002) in its name.
         // Both ways of making the page must treat such a match alike.
         r.discoverMatches = {Value{{"title", "Film 12"}, {"year", ""}}};
     }},
    {"hidden folder", [](ListingRequest& r) { r.hiddenCategories = {"3"}; },
     [](ListingRequest& r) { r.hiddenCategories.clear(); }},
    {"corrections", [](ListingRequest&) {},
     [](ListingRequest& r) {
         // No filter is set in this case, so an outdated order would have to show through what a
         // corrected year or cast changes in the page itself, such as the place of an entry in the
         // year sort.
         r.corrections["1003"] = Value{{"year", "2024"}};
         r.corrections["1004"] = Value{{"cast", "Karim Benali"}, {"year", "1991"}};
     }},
};

TEST(ListOrders, CachedPagesAreTheFreshPagesForEverySortAndFilter) {
    for (const std::string sort : {"name", "year", "rating", "new", ""}) {
        for (const Case& c : kCases) {
            // Orders are kept on the list itself, so each case needs a list of its own. With a
            // shared one, the count checked after the pages would include orders left by earlier
            // cases.
            const auto list = sampleList();
            ListingRequest request;
            request.kind = "movie";
            request.sort = sort;
            request.limit = 30;
            c.filter(request);
            for (int page = 0; page < 6; ++page) {
                // Pages 0 and 1 are made first, so an order is already kept and reused when the
                // inputs change. Pages 2 to 5, from offset 60, must then come from a second order.
                if (page == 2 && c.between) c.between(request);
                request.offset = page * 30;
                EXPECT_EQ(shown(ListPage(*list, request)), shown(ListPageUncached(*list, request)))
                    << "sort " << sort << ", " << c.name << ", page " << page;
            }
            // One order per distinct set of inputs: the pages after a change reuse the new one.
            EXPECT_EQ(list->orders().size(), c.between ? 2u : 1u) << sort << ", " << c.name;
        }
    }
}

// The steps fit a limit of exactly four orders. With three, "film 1" would be gone before it is
// looked up again, and with five, "film 2" would still be there at the end.
TEST(ListOrders, KeepsTheMostRecentlyUsed) {
    const auto list = sampleList();
    ListingRequest request;
    request.kind = "movie";
    auto pageFor = [&](const std::string& query) {
        request.query = query;
        return ListPage(*list, request);
    };
    for (const char* query : {"film 1", "film 2", "film 3", "film 4"}) pageFor(query);
    // Only the inputs that decide an order are copied from the request, without offset and limit,
    // which is why one order serves every page of a selection. The query must be spelled exactly
    // as pageFor set it for the lookup to succeed.
    const OrderInputs first = [&] {
        OrderInputs inputs = request;
        inputs.query = "film 1";
        return inputs;
    }();
    const auto kept = list->orders().find(first);  // used again: now the newest
    ASSERT_NE(kept, nullptr);
    pageFor("film 5");
    EXPECT_EQ(list->orders().size(), ListOrders::kKept);
    // Comparing pointers shows that the same order object survived, not an equal one built again.
    EXPECT_EQ(list->orders().find(first), kept);
    OrderInputs second = first;
    second.query = "film 2";
    EXPECT_EQ(list->orders().find(second), nullptr);
}

// Pages of several requests at once on one shared list, as concurrent page calls do.
TEST(ListOrders, ConcurrentPagesOnOneList) {
    const auto list = sampleList();
    std::vector<std::thread> readers;
    // One counter per thread, so each reader writes only to its own element and no lock is needed.
    // The counters are read after all the threads have been joined.
    std::vector<int> mismatches(6, 0);
    for (int reader = 0; reader < 6; ++reader) {
        readers.emplace_back([&, reader] {
            ListingRequest request;
            request.kind = "movie";
            // The six readers make four distinct sets of inputs: 1 and 5 share one, 2 and 4 share
            // another, while 0 and 3 have their own. Threads therefore meet both on the same order
            // and on different ones.
            request.sort = reader % 2 ? "year" : "rating";
            request.query = reader % 3 ? "" : "film";
            request.limit = 20;
            for (int page = 0; page < 10; ++page) {
                request.offset = page * 20;
                if (shown(ListPage(*list, request)) != shown(ListPageUncached(*list, request)))
                    ++mismatches[reader];
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(mismatches, std::vector<int>(6, 0));
    EXPECT_LE(list->orders().size(), ListOrders::kKept);
}

// A list long enough to be filtered on several threads keeps exactly what one filter keeps.
TEST(ListOrders, ALargeListFilteredOnThreadsKeepsWhatOneFilterKeeps) {
    std::vector<Media> items(200000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].id = std::to_string(i);
        items[i].kind = "movie";
        items[i].name = "Film " + std::to_string(i % 5000);
        // The remainder by 7 is taken first, then by 4, so Léa Fontaine falls on the entries whose
        // index leaves 2 or 6 when divided by 7.
        items[i].cast = kActors[i % 7 % 4];
        items[i].categories = {i % 11 == 0 ? "3" : "1"};
    }
    const auto list = MakeCatalogList("movie", items);
    OrderInputs request;
    request.kind = "movie";
    request.actor = norm("Léa");
    request.query = norm("film 1");
    request.hiddenCategories = {"3"};
    // Kept only as corrected, in the first part; left out only as corrected, in the last.
    request.corrections["10"] = Value{{"cast", "Léa Fontaine"}};
    // Entry 195001 is named "Film 1", is in folder "1" and has Léa Fontaine as its own cast, so
    // this correction alone drops it. Entry 10 is "Film 10" with Karim Benali, and its correction
    // alone brings it in.
    request.corrections["195001"] = Value{{"cast", "Hugo Mercier"}};
    CorrectedEntries corrected(*list, request.corrections);
    const EntryFilter filter(*list, request, corrected);
    std::vector<std::uint8_t> expected(list->size());
    for (std::uint32_t i = 0; i < list->size(); ++i) expected[i] = filter.keeps(corrected.consider(i));
    // The expected flags come from the filter itself, so this first makes sure that both
    // corrections took effect. Otherwise the comparison below could pass with the corrections
    // ignored on both sides.
    ASSERT_TRUE(expected[10] && !expected[195001]);
    EXPECT_EQ(KeptFlags(*list, request), expected);
}

}  // namespace
}  // namespace vornex
