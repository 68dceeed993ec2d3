/*
 * Keeps the panel's settings and the last diagnostic of one account behind a single lock, handing
 * out copies so that callers hold no reference into guarded fields.
 */
#include "core/app/account_scope.hpp"

#include "core/store/records.hpp"

namespace vornex {

AccountScope::AccountScope(std::shared_ptr<vornex::Session> opened, std::function<SystemTime()> wallClock)
    : session(std::move(opened)), parental(std::move(wallClock)) {}

Value AccountScope::Policy() const {
    MutexLock lock(mu_);
    return policy_;
}

void AccountScope::EachCorrection(std::string_view kind,
                                  const std::function<void(std::string_view, const Value&)>& each) const {
    MutexLock lock(mu_);
    // `each` runs with mu_ held, so it must not call this scope's locking methods.
    EachOfKind(corrections_, kind, each);
}

bool AccountScope::KeepExperience(Value policy, Corrections corrections, const std::string& revision) {
    MutexLock lock(mu_);
    policy_ = std::move(policy);
    corrections_ = std::move(corrections);
    // Policy and corrections are replaced even when this answers false. Revisions "a", "", "a"
    // answer true, false, false.
    if (revision.empty() || revision == metadataRevision_) return false;
    metadataRevision_ = revision;
    return true;
}

void AccountScope::KeepDiagnostic(Diagnostic diagnostic) {
    MutexLock lock(mu_);
    diagnostic_ = std::move(diagnostic);
}

std::optional<AccountScope::Diagnostic> AccountScope::LastDiagnostic() const {
    MutexLock lock(mu_);
    return diagnostic_;
}

}  // namespace vornex
