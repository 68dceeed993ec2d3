// The panel's commands to this installation, as the page polls them.
#include "core/panel/device_commands.hpp"

#include "core/app/accounts.hpp"
#include "core/app/installation.hpp"
#include "core/app/methods.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

// Applies one remove_account command once; true when it closed the open account.
bool applyDeviceRemoval(Services& app, const Value& command) {
    const RemovalCommand removal = ParseRemoval(command);
    // A sign-in of this account in progress is waited for, not stopped: the page it came from hears
    // its answer, then what it saved is removed and the account closed.
    return app.accounts.Remove("", [&](const std::shared_ptr<Session>& open) {
        bool appliedBefore = false;
        app.vault.Change(RemoveFromDevice(removal, appliedBefore));
        return !appliedBefore && open && Names(removal, open->Snapshot());
    });
}

}  // namespace

Value deviceCommands(Services& app, const Context& context, const Value&) {
    const PresenceIdentity installation = app.installation.Identity();
    const ValueList commands = PollCommands(context, *app.panel, installation);
    bool removed = false;
    for (const Value& command : commands) {
        if (Text(command["type"]) != "remove_account") continue;
        removed = applyDeviceRemoval(app, command) || removed;
        try {
            AcknowledgeCommand(context, *app.panel, installation, Text(command["id"]));
        } catch (const std::exception&) {
            // Applied and remembered: when the panel sends it again it is only acknowledged.
            break;
        }
    }
    return Value{
        {"summary", summary(app)}, {"account_removed", removed}, {"accounts_changed", !commands.empty()}};
}

}  // namespace vornex::methods
