#pragma once
// A provider server under its path prefix: the player API and the stream paths, behind the
// provider's user-agent rule and the account checks.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

void handleProvider(const ProviderSpec& provider, const Request& request, Exchange& exchange, World& world);

struct AccountCheck {
    bool known = false;    // user name and password match an account
    bool allowed = false;  // and the account may use the service (auth true, status active)
    json::object userInfo;
    json::object account;
};

AccountCheck checkAccount(const ProviderSpec& provider, World& world, const std::string& username,
                          const std::string& password);
// The answer of the authentication call (player_api.php without action).
json::object authenticationAnswer(const ProviderSpec& provider, World& world, const AccountCheck& check);

// Player API actions; the account has been checked.
void handlePlayerApi(const ProviderSpec& provider, const Request& request, Exchange& exchange, World& world);

// Stream paths below the prefix, split into decoded segments ("live", user, password, "1.ts").
void handleStream(const ProviderSpec& provider, const std::vector<std::string>& segments,
                  const Request& request, Exchange& exchange, World& world);

// A file with its byte ranges (Range, 206, 416), as movie servers answer.
void sendFile(const Request& request, Exchange& exchange, const std::filesystem::path& path,
              const std::string& type);

// Percent-escapes a path segment (everything but unreserved characters).
std::string escapeSegment(std::string_view text);

}  // namespace vornex::fake
