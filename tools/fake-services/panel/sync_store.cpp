/*
 * Merges the changes of several devices into one record map per sync key, numbering accepted
 * writes from that account's own clock. exchange applies the incoming changes first and then reads
 * back what is newer than since, so a device also receives its own accepted writes. write advances
 * the same clock without a base check, which makes later changes with an older base stale. Each
 * public method holds mu_ for its whole run.
 */
#include "panel/sync_store.hpp"

#include <algorithm>
#include <set>

namespace vornex::fake {
namespace {

json::object recordObject(const std::string& key, long long revision, const json::value& value) {
    return json::object{{"key", key}, {"revision", revision}, {"value", value}};
}

}  // namespace

json::object SyncStore::exchange(const std::string& syncKey, const std::vector<Change>& changes, long long since) {
    std::lock_guard lock(mu_);
    Account& account = accounts_[syncKey];
    std::set<std::string> refused;
    for (const Change& change : changes) {
        if (account.mutations.contains(change.mutation)) continue;  // a repeated request
        // The lookup creates a missing record at revision 0, so a change with base 0 is how a new
        // key is written.
        Record& record = account.records[change.key];
        if (change.base != record.revision) {
            // Stale: the device's baseline moves to the current record, its change is not written.
            if (record.revision == 0) account.records.erase(change.key);
            refused.insert(change.key);
            continue;
        }
        record.revision = ++account.clock;
        record.value = change.value;
        account.mutations.emplace(change.mutation, change.key);
    }

    std::vector<std::pair<long long, const std::string*>> later;
    for (const auto& [key, record] : account.records)
        if (record.revision > since) later.emplace_back(record.revision, &key);
    // Revisions are unique within an account, so the sort never falls back to comparing the key
    // pointers.
    std::ranges::sort(later);
    const bool more = later.size() > pageSize_;
    if (more) later.resize(pageSize_);

    json::array records;
    for (const auto& [revision, key] : later) {
        records.push_back(recordObject(*key, revision, account.records.at(*key).value));
        // Already in this page, so the loop below does not send it twice.
        refused.erase(*key);
    }
    for (const std::string& key : refused) {
        auto found = account.records.find(key);
        if (found != account.records.end())
            records.push_back(recordObject(key, found->second.revision, found->second.value));
        else
            records.push_back(recordObject(key, 0, nullptr));
    }
    // A cut page reports its last revision so that the next call resumes there: with pages of 2
    // and revisions 4, 5 and 9, the first answer gives clock 5 and the next one sends 9.
    const long long clock = more ? later.back().first : account.clock;
    return json::object{{"records", std::move(records)}, {"clock", clock}, {"more", more}};
}

long long SyncStore::write(const std::string& syncKey, const std::string& key, json::value value) {
    std::lock_guard lock(mu_);
    Account& account = accounts_[syncKey];
    Record& record = account.records[key];
    record.revision = ++account.clock;
    record.value = std::move(value);
    return record.revision;
}

json::object SyncStore::dump() const {
    std::lock_guard lock(mu_);
    json::object stores;
    for (const auto& [syncKey, account] : accounts_) {
        json::object records;
        for (const auto& [key, record] : account.records)
            records[key] = json::object{{"revision", record.revision}, {"value", record.value}};
        stores[syncKey] = json::object{{"clock", account.clock}, {"records", std::move(records)}};
    }
    return stores;
}

void SyncStore::setPageSize(std::size_t size) {
    std::lock_guard lock(mu_);
    // At least 1, because exchange reads later.back() whenever a page is cut.
    pageSize_ = std::max<std::size_t>(size, 1);
}

void SyncStore::clear() {
    std::lock_guard lock(mu_);
    accounts_.clear();
    pageSize_ = kDefaultPage;
}

}  // namespace vornex::fake
