/*
 * Checks how reminders are made, stored, fired and dropped, against a fixed clock so that results
 * don't depend on when the tests run. NewReminder turns a channel and a programme into a record or
 * throws an Error. The other calls work on a vector of records that the caller owns, where the id
 * decides which records are the same.
 */
#include "core/catalog/reminder_rules.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

// stream_icon is here to be left out: a record takes only the id and name of its channel.
const Value kChannel{{"id", "10"}, {"name", "Canal+"}, {"stream_icon", "ignored"}};

Value event(std::int64_t start, std::int64_t end, std::string title = "Journal") {
    return Value{{"title", title}, {"start", start}, {"end", end}};
}

TEST(ReminderRules, OnlyProgrammesAheadWithinFifteenDaysAreAccepted) {
    struct Case {
        const char* what;
        std::int64_t start, end;
        bool accepted;
    };
    const Case cases[] = {
        {"starts in exactly 15 days", kNow + kReminderHorizon, kNow + kReminderHorizon + 60, true},
        {"one second beyond 15 days", kNow + kReminderHorizon + 1, kNow + kReminderHorizon + 60, false},
        {"starts in a second", kNow + 1, kNow + 60, true},
        {"starts now", kNow, kNow + 60, false},
        {"already started", kNow - 60, kNow + 60, false},
        {"ends when it starts", kNow + 60, kNow + 60, false},
        {"ends before it starts", kNow + 60, kNow + 30, false},
    };
    for (const Case& c : cases) {
        std::string failure = "(none)";
        try {
            NewReminder(kChannel, event(c.start, c.end), 5, kNow);
        } catch (const Error& error) {
            failure = error.what();
        }
        // A refused case must carry exactly this text, so an error thrown for another reason fails
        // too.
        EXPECT_EQ(failure, c.accepted ? "(none)" : std::string(kChooseUpcoming)) << c.what;
    }
}

TEST(ReminderRules, MinutesAreClampedToAQuarterOfAnHour) {
    const std::int64_t start = kNow + 3600;
    // Minutes are limited to 0..15 before they become seconds: 20 counts as 15, so 15 * 60 = 900,
    // and -5 counts as 0, which puts the reminder on the start itself.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{20, 900}, {15, 900}, {5, 300}, {0, 0}, {-5, 0}};
    for (const auto& [minutes, before] : cases)
        EXPECT_EQ(Num(NewReminder(kChannel, event(start, start + 60), minutes, kNow)["at"]), start - before)
            << minutes;
}

TEST(ReminderRules, ARecordKeepsTheChannelAndProgrammeAsGiven) {
    const Value reminder = NewReminder(kChannel, event(kNow + 600, kNow + 1200), 0, kNow);
    EXPECT_EQ(EncodeJSON(reminder),
              R"({"at":1800000600,"channel":{"id":"10","name":"Canal+"},)"
              R"("event":{"end":1800001200,"start":1800000600,"title":"Journal"},"fired":false,"id":"10:1800000600"})");
}

TEST(ReminderRules, TheSameProgrammeTwiceKeepsOneAtTheEnd) {
    std::vector<Value> reminders;
    PutReminder(reminders, NewReminder(kChannel, event(kNow + 600, kNow + 1200), 0, kNow));
    PutReminder(reminders, NewReminder(kChannel, event(kNow + 2000, kNow + 3000, "Météo"), 0, kNow));
    // Same channel and start as the first, hence the same id. Its at is kNow + 600 - 10 * 60 =
    // kNow, which tells it from the record it replaces.
    PutReminder(reminders, NewReminder(kChannel, event(kNow + 600, kNow + 1200), 10, kNow));
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(Text(reminders[0]["event"]["title"]), "Météo");
    EXPECT_EQ(Text(reminders[1]["id"]), "10:1800000600");
    EXPECT_EQ(Num(reminders[1]["at"]), kNow);

    DeleteReminder(reminders, "10:1800000600");
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(Text(reminders[0]["event"]["title"]), "Météo");
}

TEST(ReminderRules, ADueReminderComesOnceAndGoesWithItsProgramme) {
    std::vector<Value> reminders{NewReminder(kChannel, event(kNow + 600, kNow + 1200), 5, kNow)};
    // Five minutes before kNow + 600 is kNow + 300: nothing is due one second earlier.
    EXPECT_TRUE(TakeDueReminders(reminders, kNow + 299).empty()) << "not due yet";
    const auto due = TakeDueReminders(reminders, kNow + 300);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(Text(due[0]["id"]), "10:1800000600");
    EXPECT_TRUE(TakeDueReminders(reminders, kNow + 301).empty()) << "once only";

    // Taking a due reminder leaves it in the vector; it stays live until its programme's end,
    // which is itself excluded.
    EXPECT_EQ(LiveReminders(reminders, kNow + 1199).size(), 1u);
    EXPECT_TRUE(LiveReminders(reminders, kNow + 1200).empty()) << "gone at its end";
}

}  // namespace
}  // namespace vornex
