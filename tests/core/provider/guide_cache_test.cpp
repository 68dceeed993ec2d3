/*
 * Drives a guide cache limited by bytes: storing past the budget drops the guides stored longest
 * ago, and the byte count follows what is left. The first guides are of equal size, so the budget
 * can be counted in guides.
 */
#include "core/provider/guide_cache.hpp"

#include <gtest/gtest.h>

#include "core/provider/guide.hpp"

namespace vornex {
namespace {

GuideList guideOf(std::size_t entries) {
    std::vector<Event> events(entries);
    for (Event& event : events) event.plot = std::string(100, 'p');
    return std::make_shared<const std::vector<Event>>(std::move(events));
}

TEST(GuideCache, StaysWithinItsBudgetLettingTheOldestGuidesGo) {
    const std::size_t one = GuideFootprint(*guideOf(1'000));
    GuideCache cache(3 * one + one / 2);
    for (const char* channel : {"1", "2", "3", "4", "5"}) cache.store(channel, guideOf(1'000));
    EXPECT_LE(cache.bytes(), 3 * one + one / 2);
    EXPECT_EQ(cache.find("1"), nullptr);
    EXPECT_EQ(cache.find("2"), nullptr);
    for (const char* channel : {"3", "4", "5"}) EXPECT_NE(cache.find(channel), nullptr) << channel;

    // Storing a channel again makes it the newest; a guide larger than the budget is still kept alone.
    cache.store("3", guideOf(1'000));
    // The order is now 4, 5, 3, so a fourth guide overruns the budget of three and a half and 4
    // goes, although 3 was first stored before it.
    cache.store("6", guideOf(1'000));
    EXPECT_EQ(cache.find("4"), nullptr);
    EXPECT_NE(cache.find("3"), nullptr);
    cache.store("7", guideOf(10'000));
    EXPECT_NE(cache.find("7"), nullptr);
    EXPECT_EQ(cache.find("3"), nullptr);
    EXPECT_EQ(cache.bytes(), GuideFootprint(*cache.find("7")));

    cache.clear();
    EXPECT_EQ(cache.find("7"), nullptr);
    EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
}  // namespace vornex
