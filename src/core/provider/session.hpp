#pragma once
// The live connection of one saved account to its server range. It owns the account's working
// copy and lives until sign-out, the next switch, a remote removal or shutdown; ending its
// context ends all of its background work.

#include <memory>
#include <shared_mutex>

#include "core/base/context.hpp"
#include "core/store/records.hpp"

namespace vornex {

class Client;

class Session {
public:
    // The session's lifetime context is a child of `parent`.
    Session(std::shared_ptr<vornex::Client> client, vornex::Profile profile, const Context& parent);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A copy of the account as this session knows it.
    vornex::Profile Snapshot() const;
    // Ends the session's context. Idempotent.
    void Cancel() const { Ctx.Cancel(); }

    mutable std::shared_mutex mu;  // guards Profile
    const std::shared_ptr<vornex::Client> Client;
    vornex::Profile Profile;
    const Context Ctx;  // the session's lifetime
};

}  // namespace vornex
