#pragma once
// Programme reminders of an account, as stored in its preferences: which programmes may get one,
// when each falls due, and what goes once its programme has ended. Times are Unix seconds.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace vornex {

// A reminder may be set for a programme starting at most this long from now (15 days).
inline constexpr std::int64_t kReminderHorizon = 1'296'000;
inline constexpr std::int64_t kMaxReminderMinutes = 15;
inline constexpr std::string_view kChooseUpcoming = "Choisissez un programme à venir.";

// The reminders whose programme has not ended yet, in their order.
std::vector<Value> LiveReminders(const std::vector<Value>& reminders, std::int64_t now);

// A new reminder of `event` ({title, start, end}) on `channel` ({id, name}), due `minutes` (clamped
// to 0…15) before the start. Throws Error(kChooseUpcoming) unless the programme starts after `now`,
// at most 15 days from it, and before it ends.
Value NewReminder(const Value& channel, const Value& event, std::int64_t minutes, std::int64_t now);

// Adds `reminder` at the end, replacing one of the same programme.
void PutReminder(std::vector<Value>& reminders, Value reminder);
void DeleteReminder(std::vector<Value>& reminders, std::string_view id);

// The reminders due at `now` and not returned before; they are marked so that they come once.
std::vector<Value> TakeDueReminders(std::vector<Value>& reminders, std::int64_t now);

}  // namespace vornex
