/*
 * Validates removal commands from the panel, applies them to the vault and exchanges poll and
 * acknowledgement calls. RemoveFromDevice only builds the change; the removal and the recording of
 * the id happen together when the vault runs it. Both panel calls identify the installation by the
 * same id and key.
 */
#include "core/panel/device_commands.hpp"

#include <algorithm>

#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/base/text.hpp"

namespace vornex {
namespace {

constexpr std::string_view kInvalidCommand = "Commande d’appareil invalide.";

}  // namespace

RemovalCommand ParseRemoval(const Value& command) {
    RemovalCommand removal{Text(command["id"]), Text(command["server_id"]), Text(command["username"])};
    if (!RE2::FullMatch(removal.id, patterns().commandID) || !RE2::FullMatch(removal.serverID, patterns().digits) ||
        removal.username.empty())
        throw Error(std::string(kInvalidCommand));
    return removal;
}

bool Names(const RemovalCommand& command, const Profile& profile) {
    return profile.config.serverID == command.serverID && TrimSpace(profile.username) == command.username;
}

VaultChange RemoveFromDevice(const RemovalCommand& command, bool& appliedBefore) {
    // The command is copied into the change, but `appliedBefore` is captured by reference and must
    // still exist when the change runs.
    return [command, &appliedBefore](Vault& vault) {
        auto& applied = vault.deviceCommands;
        appliedBefore = std::find(applied.begin(), applied.end(), command.id) != applied.end();
        if (appliedBefore) return;
        std::erase_if(vault.profiles, [&](const Profile& profile) {
            const bool named = Names(command, profile);
            // The active selection is cleared along with its account, so it does not keep pointing
            // at a removed profile.
            if (named && vault.active == profile.id) vault.active.clear();
            return named;
        });
        // The id is recorded even when no profile matched, so repeating the command later cannot
        // remove an account added since.
        applied.push_back(command.id);
        // Ids are appended, so the oldest are at the front: with 513 stored, one is dropped. A
        // forgotten id would be applied again if it came back.
        if (applied.size() > kRememberedCommands)
            applied.erase(applied.begin(), applied.end() - static_cast<std::ptrdiff_t>(kRememberedCommands));
    };
}

ValueList PollCommands(const Context& context, const Client& client, const PresenceIdentity& identity) {
    const Value answer = client.PanelCall(context, "/api/device/commands/poll",
                                          Value{{"installation_id", identity.ID}, {"installation_key", identity.Key}});
    const Value& commands = answer["commands"];
    return commands.isList() ? commands.list() : ValueList{};
}

void AcknowledgeCommand(const Context& context, const Client& client, const PresenceIdentity& identity,
                        const std::string& id) {
    client.PanelCall(context, "/api/device/commands/ack",
                     Value{{"installation_id", identity.ID}, {"installation_key", identity.Key}, {"id", id}});
}

}  // namespace vornex
