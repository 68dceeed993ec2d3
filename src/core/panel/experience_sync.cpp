/*
 * Takes one snapshot of an account's records, works out the pending changes and sends them in
 * batches until all have gone and the panel has no more to give. Each answer is merged before the
 * next request is built, because that request's `since` is the clock read back from the vault. The
 * open-account check sits between exchange and merge, so when it throws, the vault stays as the
 * previous merge left it.
 */
#include "core/panel/experience_sync.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/family_records.hpp"

namespace vornex {
namespace {

constexpr std::string_view kAccountNotFound = "Compte introuvable.";

ValueList changeObjects(const std::vector<SyncChange>& changes, std::size_t from, std::size_t count) {
    ValueList list;
    for (std::size_t i = from; i < from + count; ++i)
        list.push_back(Value{{"key", changes[i].key},
                             {"value", changes[i].value},
                             {"base", static_cast<long long>(changes[i].base)},
                             {"mutation", Random(16)}});
    return list;
}

// The stored family state's clock and member count, as the last merge left them.
struct Progress {
    std::int64_t clock = 0;
    // An account without family state counts as one member, and progressOf applies the same
    // minimum to an empty member list.
    std::size_t members = 1;
};
Progress progressOf(const Book& vault, const std::string& account) {
    std::optional<Profile> stored = vault.Profile(account);
    if (!stored) throw Error(std::string(kAccountNotFound));
    const std::optional<FamilyState>& state = stored->prefs.family;
    if (!state) return {};
    return {state->clock, std::max<std::size_t>(state->members.size(), 1)};
}

}  // namespace

// The zero bytes keep field boundaries distinct: "12" with "3" and "1" with "23" give different
// material. Changing the order or separators changes the key, and devices would no longer agree on
// it.
std::string SyncKey(std::string_view label, const Profile& profile) {
    std::string material(label);
    material.push_back('\0');
    for (const std::string* part : {&profile.config.serverID, &profile.username}) {
        material += *part;
        material.push_back('\0');
    }
    material += profile.password;
    return Hash(material);
}

SyncResult RunSync(const SyncRun& run, const Profile& profile) {
    Preferences prefs = profile.prefs;
    const SyncRecords snapshot = familyRecords(prefs);
    const SyncTexts snapshotTexts = CanonicalTexts(snapshot);
    // This refers to the local copy of the preferences, so merges into the vault do not alter it
    // during the run.
    const FamilyState& state = *prefs.family;
    const std::vector<SyncChange> changes = PendingChanges(snapshot, snapshotTexts, state);
    const std::string key = SyncKey(run.label, profile);

    Progress progress{state.clock, state.members.size()};
    SyncResult result;
    std::size_t sent = 0;
    // Sixty changes go out as 25, 25 and 10. With none pending, one exchange still runs to fetch
    // the panel's side. At the limit of 120 exchanges the run ends without an error, even if work
    // remains.
    while (result.exchanges < kSyncExchangesPerRun) {
        const std::size_t count = std::min(kSyncChangesPerExchange, changes.size() - sent);
        Value answer = run.exchange(Value{{"sync_key", key},
                                          {"device_id", run.deviceID},
                                          {"changes", changeObjects(changes, sent, count)},
                                          {"since", static_cast<long long>(progress.clock)}});
        ++result.exchanges;
        run.checkOpen();
        if (!answer.isMap()) answer = Value::EmptyMap();
        // Every merge gets the texts of the snapshot taken before the first exchange, not of the
        // records as earlier merges left them.
        run.vault.Change(
            Prefs(profile.id, [&](Preferences& stored) { MergeSyncAnswer(stored, answer, snapshotTexts); }));
        progress = progressOf(run.vault, profile.id);
        sent += count;
        if (sent == changes.size() && !Flag(answer["more"])) break;
    }
    result.members = progress.members;
    return result;
}

}  // namespace vornex
