#pragma once
// The panel's commands to this installation: the poll, the acknowledgement and the one command
// acted upon, removing a saved account from this device. A command is applied once per
// installation: its id is kept in the vault, in the same change that removes the account.

#include <string>

#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/panel/presence_identity.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"

namespace vornex {

inline constexpr std::size_t kRememberedCommands = 512;

struct RemovalCommand {
    std::string id;        // 32 lower-case hexadecimal characters
    std::string serverID;  // decimal digits
    std::string username;  // as received, never empty
};

// Throws "Commande d’appareil invalide." for a malformed id or range or an empty user name.
RemovalCommand ParseRemoval(const Value& command);

// Whether `profile` is the account the command names: same range, same user once the stored name
// is trimmed.
bool Names(const RemovalCommand& command, const Profile& profile);

// Removes the accounts the command names, once: `appliedBefore` is set when its id is already
// remembered, and then nothing changes.
VaultChange RemoveFromDevice(const RemovalCommand& command, bool& appliedBefore);

// The pending commands (an empty list when the answer has none); transport errors pass through.
ValueList PollCommands(const Context& context, const Client& client, const PresenceIdentity& identity);
void AcknowledgeCommand(const Context& context, const Client& client, const PresenceIdentity& identity,
                        const std::string& id);

}  // namespace vornex
