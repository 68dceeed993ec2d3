#pragma once
// Protects bytes for the current user on this machine. The host supplies the implementation;
// the vault and the installation identity only need the round trip below.

#include <string>
#include <string_view>

namespace vornex {

class Protector {
public:
    virtual ~Protector() = default;
    // Throws Error when the bytes cannot be protected.
    virtual std::string Protect(std::string_view plain) = 0;
    // Protect's bytes in `out`, replacing what it held; a protector may reuse its memory, which
    // saves a large document asking the system for fresh memory at every save.
    virtual void ProtectInto(std::string_view plain, std::string& out) { out = Protect(plain); }
    // Throws Error on bytes protected by another user or machine, or damaged.
    virtual std::string Unprotect(std::string_view protectedBytes) = 0;
};

}  // namespace vornex
