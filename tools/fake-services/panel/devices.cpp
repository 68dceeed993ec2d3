/*
 * Keeps installations, their command queues, presence reports and acknowledgements in memory. One
 * mutex guards it all: public methods hold it for their whole run and the readers return copies,
 * so callers can use a result without the lock.
 */
#include "panel/devices.hpp"

namespace vornex::fake {

// The caller must hold mu_. An empty stored key counts as not yet tied, so the next key to arrive
// takes its place.
Devices::Check Devices::admitLocked(const std::string& id, const std::string& key) {
    auto [entry, added] = installations_.try_emplace(id);
    // A command queued by a test may come before the installation itself.
    if (added || entry->second.key.empty()) entry->second.key = key;
    return entry->second.key == key ? Check::Ok : Check::WrongKey;
}

Devices::Check Devices::admit(const std::string& id, const std::string& key) {
    std::lock_guard lock(mu_);
    return admitLocked(id, key);
}

Devices::Check Devices::report(const std::string& id, const std::string& key, long long sequence,
                               json::object entry) {
    std::lock_guard lock(mu_);
    // Calls admitLocked rather than admit because mu_ is not recursive. The key is checked first,
    // so a report with the wrong key cannot move lastSequence.
    if (Check check = admitLocked(id, key); check != Check::Ok) return check;
    Installation& installation = installations_[id];
    // lastSequence starts at 0, so the first accepted number is 1 or more. Gaps are fine: after 5,
    // a 9 passes while 5 and 4 are stale.
    if (sequence <= installation.lastSequence) return Check::StaleSequence;
    installation.lastSequence = sequence;
    reports_.push_back(std::move(entry));
    return Check::Ok;
}

json::array Devices::reports() const {
    std::lock_guard lock(mu_);
    return reports_;
}

void Devices::addCommand(const std::string& id, json::value command) {
    std::lock_guard lock(mu_);
    installations_[id].commands.push_back(std::move(command));
}

json::array Devices::pending(const std::string& id) const {
    std::lock_guard lock(mu_);
    // Looks up with find, so asking about an unknown id does not create an installation.
    auto found = installations_.find(id);
    return found == installations_.end() ? json::array{} : found->second.commands;
}

void Devices::acknowledge(const std::string& id, const std::string& commandID) {
    std::lock_guard lock(mu_);
    // Recorded before the lookup, so an acknowledgement for an unknown installation or command is
    // kept too.
    acknowledgements_.push_back(json::object{{"installation_id", id}, {"id", commandID}});
    auto found = installations_.find(id);
    if (found == installations_.end()) return;
    json::array& commands = found->second.commands;
    json::array kept;
    // Commands that are not objects stay queued, since they have no id to match; several with the
    // same id go together.
    for (auto& command : commands)
        if (!command.is_object() || textOf(member(command.as_object(), "id")) != commandID) kept.push_back(command);
    commands = std::move(kept);
}

json::array Devices::acknowledgements() const {
    std::lock_guard lock(mu_);
    return acknowledgements_;
}

void Devices::clear() {
    std::lock_guard lock(mu_);
    installations_.clear();
    reports_.clear();
    acknowledgements_.clear();
}

}  // namespace vornex::fake
