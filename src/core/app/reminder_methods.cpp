// Programme reminders of the open account. Each call prunes the ended ones and stores the list
// inside one change of the vault, so two calls at once neither lose a reminder nor fire one twice.
#include <algorithm>
#include <chrono>
#include <string>

#include "core/app/app_timings.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/reminder_rules.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

// Applies `edit` to the reminders of `account` whose programme has not ended, inside one change of
// the vault, and stores what it leaves.
void changeReminders(Services& app, const std::string& account,
                     const std::function<void(std::vector<Value>& reminders, std::int64_t now)>& edit) {
    const std::int64_t now = std::chrono::system_clock::to_time_t(app.timings.wallClock());
    app.vault.Change(Prefs(account, [&](Preferences& prefs) {
        std::vector<Value> reminders = LiveReminders(prefs.reminders, now);
        edit(reminders, now);
        prefs.reminders = std::move(reminders);
    }));
}

}  // namespace

Value remindersList(Services& app, const Context&, const Value&) {
    std::vector<Value> list;
    changeReminders(app, app.accounts.Open().profile.id,
                    [&](std::vector<Value>& reminders, std::int64_t) { list = reminders; });
    return Value(std::move(list));
}

Value remindersSave(Services& app, const Context&, const Value& args) {
    guard(app, "live");
    const OpenAccount open = app.accounts.Open();
    const std::optional<Media> channel =
        find(*open.session, "live", Text(args["channel"]["id"]), open.profile);
    const auto hidden = [&](const std::string& folder) {
        return FolderHidden(open.profile.prefs, "live", folder);
    };
    if (!channel || std::ranges::any_of(channel->categories, hidden))
        throw Error(std::string(kChooseUpcoming));
    const Value found{{"id", channel->id}, {"name", channel->name}};

    std::vector<Value> list;
    changeReminders(app, open.profile.id, [&](std::vector<Value>& reminders, std::int64_t now) {
        PutReminder(reminders, NewReminder(found, args["event"], Num(args["minutes"]), now));
        list = reminders;
    });
    return Value(std::move(list));
}

Value remindersDelete(Services& app, const Context&, const Value& args) {
    std::vector<Value> list;
    changeReminders(app, app.accounts.Open().profile.id, [&](std::vector<Value>& reminders, std::int64_t) {
        DeleteReminder(reminders, Text(args["id"]));
        list = reminders;
    });
    return Value(std::move(list));
}

Value remindersDue(Services& app, const Context&, const Value&) {
    std::vector<Value> due;
    changeReminders(
        app, app.accounts.Open().profile.id,
        [&](std::vector<Value>& reminders, std::int64_t now) { due = TakeDueReminders(reminders, now); });
    return Value(std::move(due));
}

}  // namespace vornex::methods
