#pragma once
// A protector for tests: AES-256-GCM under a key of the test's choosing, so that "another user's
// file" is simply a file sealed under another key.

#include <atomic>
#include <string>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/protector.hpp"

namespace vornex::testing {

class TestProtector : public Protector {
public:
    explicit TestProtector(std::string key = RandomBytes(32)) : key_(std::move(key)) {}

    std::string Protect(std::string_view plain) override {
        if (failProtect) throw Error("protection refused");
        std::string nonce = RandomBytes(12);
        return nonce + AESGCMSeal(key_, nonce, plain);
    }
    std::string Unprotect(std::string_view sealed) override {
        if (sealed.size() < 12) throw Error("damaged");
        auto plain = AESGCMOpen(key_, sealed.substr(0, 12), sealed.substr(12));
        if (!plain) throw Error("not ours");
        return *plain;
    }

    std::atomic<bool> failProtect = false;

private:
    std::string key_;
};

}  // namespace vornex::testing
