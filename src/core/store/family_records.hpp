#pragma once
// The family state of an account flattened into synchronisation records, the changes to publish
// against the last state received, and the merge of the server's records back into preferences.
//
// Record keys: "family:<member>", "favorite:<member>:<key>", "resume:<member>:<key>" and
// "watched:<member>:<key>". Values are compared as their canonical JSON text (jsonText).

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/records.hpp"

namespace vornex {

using SyncRecords = TextMap<Value>;
// Canonical text of each record's value.
using SyncTexts = TextMap<std::string>;

// The records of every member (favourites, resumes and watched marks only for members with
// preferences), after repairing the family state of `prefs`.
SyncRecords familyRecords(Preferences& prefs);
SyncTexts CanonicalTexts(const SyncRecords& records);

// The favourite record read back into `out`; the fields a record does not carry stay empty.
void syncMedia(const Value& object, Media& out);

struct SyncChange {
    std::string key;
    Value value;  // null: deleted here
    std::int64_t base = 0;
};

// A change for every record whose text differs from the last one received.
std::vector<SyncChange> PendingChanges(const SyncRecords& snapshot, const SyncTexts& snapshotTexts,
                                       const FamilyState& state);

// Applies one answer of the server to the stored preferences. A record whose local value moved
// since `snapshotTexts` was taken keeps the local value (it is published by the next run); every
// record still moves the revision and the baseline. Members are created and updated, never removed.
void MergeSyncAnswer(Preferences& stored, const Value& answer, const SyncTexts& snapshotTexts);

}  // namespace vornex
