// The panel's commands to this installation, as the page polls them.
#include "core/panel/device_commands.hpp"

#include "core/app/accounts.hpp"
#include "core/app/app.hpp"
#include "core/provider/session.hpp"

namespace vornex {

Value App::deviceCommands(const Context& context, const Value&) {
    const PresenceIdentity installation = identity();
    const ValueList commands = PollCommands(context, *panel, installation);
    bool removed = false;
    for (const Value& command : commands) {
        if (Text(command["type"]) != "remove_account") continue;
        removed = applyDeviceRemoval(command) || removed;
        try {
            AcknowledgeCommand(context, *panel, installation, Text(command["id"]));
        } catch (const std::exception&) {
            // Applied and remembered: when the panel sends it again it is only acknowledged.
            break;
        }
    }
    return Value{
        {"summary", Summary()}, {"account_removed", removed}, {"accounts_changed", !commands.empty()}};
}

bool App::applyDeviceRemoval(const Value& command) {
    const RemovalCommand removal = ParseRemoval(command);
    if (TrimSpace(removal.username) == removal.username) {
        // A sign-in of this account would save it again: stop it rather than wait for it.
        const std::string id = AccountID(removal.serverID, removal.username);
        std::shared_lock lock(mu);
        if (pendingSwitch.ticket && pendingSwitch.account == id) pendingSwitch.signIn.Cancel();
    }
    std::lock_guard held(operation);
    bool appliedBefore = false;
    vault.Change(RemoveFromDevice(removal, appliedBefore));
    if (appliedBefore) return false;
    {
        std::shared_lock lock(mu);
        if (!session || !Names(removal, session->Snapshot())) return false;
    }
    closeOpenAccount();
    return true;
}

}  // namespace vornex
