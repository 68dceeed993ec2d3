#pragma once
// One synchronisation run of an account's family records with the panel: the changes made since
// the last answer go out in exchanges of at most 25, and every answer is merged into the vault in
// one change of its own, so a failure keeps what was already merged.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/store/book.hpp"

namespace vornex {

inline constexpr std::size_t kSyncChangesPerExchange = 25;
inline constexpr int kSyncExchangesPerRun = 120;

// The key every device of the account on the same server range computes alike.
std::string SyncKey(std::string_view label, const Profile& profile);

struct SyncRun {
    Book& vault;
    std::string deviceID;  // the installation id
    std::string label;     // the scheme label of SyncKey
    // One exchange with the panel's synchronisation endpoint.
    std::function<Value(const Value& body)> exchange;
    // Throws when the account the run started for is no longer the open one (or the run was
    // abandoned): the answer just received must not be merged.
    std::function<void()> checkOpen;
};

struct SyncResult {
    std::size_t members = 0;
    int exchanges = 0;
};

// Synchronises the stored account `profile`; throws the first error, with earlier merges kept.
SyncResult RunSync(const SyncRun& run, const Profile& profile);

}  // namespace vornex
