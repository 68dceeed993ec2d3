#pragma once
// The panel's synchronisation records, one store per sync_key: every accepted write takes the
// store's next revision (its clock), a change whose base is not the record's current revision is
// refused and answered with the record as it is, and a mutation id already applied is not applied
// again. Deletions stay as records with a null value so that other devices learn of them.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

class SyncStore {
public:
    struct Change {
        std::string key;
        json::value value;
        long long base = 0;
        std::string mutation;
    };

    // Applies `changes` in order and answers {records, clock, more}: the records written after
    // `since` in revision order, a page at a time, and every record a change was refused for.
    json::object exchange(const std::string& syncKey, const std::vector<Change>& changes, long long since);
    // A write from another device, whatever the record's revision; answers the new revision.
    long long write(const std::string& syncKey, const std::string& key, json::value value);
    // Every store: {sync_key: {clock, records: {key: {revision, value}}}}.
    json::object dump() const;
    // Records per answer; a small page makes the player follow `more`.
    void setPageSize(std::size_t size);
    void clear();

private:
    struct Record {
        long long revision = 0;
        json::value value;
    };
    struct Account {
        long long clock = 0;
        std::map<std::string, Record> records;
        std::map<std::string, std::string> mutations;  // applied mutation id → record key
    };
    static constexpr std::size_t kDefaultPage = 500;

    mutable std::mutex mu_;
    std::map<std::string, Account> accounts_;  // guarded by mu_
    std::size_t pageSize_ = kDefaultPage;      // guarded by mu_
};

}  // namespace vornex::fake
