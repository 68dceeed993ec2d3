/*
 * Works on JSON reminder lists that the caller owns. NewReminder builds an entry, PutReminder
 * files it by id, and TakeDueReminders marks it in place once due, so the changed list has to be
 * kept for the mark to last.
 */
#include "core/catalog/reminder_rules.hpp"

#include <algorithm>
#include <string>

#include "core/base/errors.hpp"

namespace vornex {

std::vector<Value> LiveReminders(const std::vector<Value>& reminders, std::int64_t now) {
    std::vector<Value> live;
    for (const Value& reminder : reminders)
        if (Num(reminder["event"]["end"]) > now) live.push_back(reminder);
    return live;
}

Value NewReminder(const Value& channel, const Value& event, std::int64_t minutes, std::int64_t now) {
    const std::int64_t start = Num(event["start"]);
    // A start equal to `now` is refused, while one exactly at the horizon still passes.
    if (start <= now || start - now > kReminderHorizon || start >= Num(event["end"]))
        throw Error(std::string(kChooseUpcoming));
    // Asking for 20 minutes gives 15, so the reminder falls due 900 seconds before the start.
    minutes = std::clamp<std::int64_t>(minutes, 0, kMaxReminderMinutes);
    return Value{
        {"id", Text(channel["id"]) + ":" + Text(event["start"])},
        {"channel", Value{{"id", channel["id"]}, {"name", channel["name"]}}},
        {"event", Value{{"title", Text(event["title"])}, {"start", event["start"]}, {"end", event["end"]}}},
        {"at", start - minutes * 60},
        {"fired", false},
    };
}

void PutReminder(std::vector<Value>& reminders, Value reminder) {
    DeleteReminder(reminders, Text(reminder["id"]));
    reminders.push_back(std::move(reminder));
}

void DeleteReminder(std::vector<Value>& reminders, std::string_view id) {
    std::erase_if(reminders, [&](const Value& reminder) { return Text(reminder["id"]) == id; });
}

std::vector<Value> TakeDueReminders(std::vector<Value>& reminders, std::int64_t now) {
    std::vector<Value> due;
    for (Value& reminder : reminders) {
        if (Flag(reminder["fired"]) || now < Num(reminder["at"])) continue;
        reminder.set("fired", true);
        // Copied after the mark is set, so the returned reminders already read as fired.
        due.push_back(reminder);
    }
    return due;
}

}  // namespace vornex
