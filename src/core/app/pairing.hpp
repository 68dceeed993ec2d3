#pragma once
// The pending sign-in from a telephone: the panel's answer to the pairing's creation and its secret,
// shared with a poll in progress (the secret is wiped when the last holder lets it go).

#include <cstdint>
#include <memory>

#include "core/app/thread_safety.hpp"
#include "core/base/json.hpp"
#include "core/panel/pairing_envelope.hpp"

namespace vornex {

class Pairing {
public:
    struct Pending {
        Value reply;
        PairingSecret secret;
    };

    // A new creation starts: the one pending, if any, can no longer complete. Answers its number.
    std::uint64_t Begin();
    // Keeps `pending` as the one a poll reads, unless a newer creation or a switch of account came
    // since creation `number` began; false then.
    bool Keep(std::uint64_t number, std::shared_ptr<const Pending> pending);
    // The pairing pending and the number of its creation; none when nothing is pending.
    std::pair<std::shared_ptr<const Pending>, std::uint64_t> Current() const;
    // A switch of account: the pairing pending can no longer complete.
    void Forget();
    // A poll's sign-in was refused: its pairing stays pending, so the telephone can send corrected
    // credentials, unless something other than that sign-in's own switch replaced or dropped it.
    void KeepAfterRefusal(std::uint64_t seen, std::shared_ptr<const Pending> pending);
    // The poll signed in: its pairing is done.
    void Done(const std::shared_ptr<const Pending>& pending);

private:
    // Leaf: guards the two fields below.
    mutable Mutex mu_;
    std::uint64_t generation_ GUARDED_BY(mu_) = 0;  // bumped by each creation and each switch of account
    std::shared_ptr<const Pending> pending_ GUARDED_BY(mu_);
};

}  // namespace vornex
