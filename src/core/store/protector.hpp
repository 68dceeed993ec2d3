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
    // Throws Error on bytes protected by another user or machine, or damaged.
    virtual std::string Unprotect(std::string_view protectedBytes) = 0;
};

}  // namespace vornex
