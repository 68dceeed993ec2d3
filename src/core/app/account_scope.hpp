#pragma once
// Everything that belongs to the open account and goes with it: created at sign-in and replaced
// whole by the next one, so nothing needs resetting and a late answer for an account closed
// meanwhile writes into its own scope, which nobody reads any more.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/artwork_store.hpp"
#include "core/app/parental_guard.hpp"
#include "core/app/thread_safety.hpp"
#include "core/base/json.hpp"

namespace vornex {

class Session;

class AccountScope {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    using Corrections = std::map<std::string, Value, std::less<>>;  // by kind + ":" + media id

    // The last diagnostic, which diagnostic.send reports.
    struct Diagnostic {
        SystemTime at;
        Value data;
    };

    AccountScope(std::shared_ptr<vornex::Session> session, std::function<SystemTime()> wallClock);

    const std::shared_ptr<vornex::Session> session;  // own locks
    ArtworkStore artwork;                            // own lock
    ParentalGuard parental;                          // own lock

    // ---- The panel's experience settings ----
    // The panel's playback settings; empty until it answers.
    Value Policy() const;
    // Calls `each` with the corrections of `kind`, by media id.
    void EachCorrection(std::string_view kind,
                        const std::function<void(std::string_view, const Value&)>& each) const;
    // Keeps the panel's answer; true when its details revision differs from the last one seen.
    bool KeepExperience(Value policy, Corrections corrections, const std::string& revision);

    void KeepDiagnostic(Diagnostic diagnostic);
    std::optional<Diagnostic> LastDiagnostic() const;

private:
    // Leaf: guards the fields below, each read or written whole.
    mutable Mutex mu_;
    Value policy_ GUARDED_BY(mu_) = Value::EmptyMap();
    Corrections corrections_ GUARDED_BY(mu_);
    std::string metadataRevision_ GUARDED_BY(mu_);
    std::optional<Diagnostic> diagnostic_ GUARDED_BY(mu_);
};

}  // namespace vornex
