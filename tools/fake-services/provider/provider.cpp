/*
 * Is the front door of a provider server: it filters by user agent, then sends player_api.php to
 * the API handler and other paths to the stream handler. It also holds the account check and the
 * authentication answer built from it. The check merges default user fields with the account's
 * own, and the answer reuses that merged object, so what the client reads is what the decision was
 * based on.
 */
#include "provider/provider.hpp"

#include <algorithm>
#include <cctype>

#include "provider/zone_time.hpp"

namespace vornex::fake {

namespace {

// Names are compared whole and case-sensitively. An empty accepted list lets any agent through,
// and an agent on both lists is refused.
bool agentAllowed(const ProviderSpec& provider, const std::string& agent) {
    auto listed = [&](const std::vector<std::string>& agents) {
        return std::find(agents.begin(), agents.end(), agent) != agents.end();
    };
    if (!provider.acceptedAgents.empty() && !listed(provider.acceptedAgents)) return false;
    return !listed(provider.rejectedAgents);
}

std::string lowered(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a signed
    // char gives for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::string escapeSegment(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9".
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

AccountCheck checkAccount(const ProviderSpec& provider, World& world, const std::string& username,
                          const std::string& password) {
    AccountCheck check;
    // An empty name never matches, even if an account has no user name.
    if (username.empty()) return check;
    for (auto& account : world.accounts(provider)) {
        if (textOf(member(account, "username")) != username ||
            textOf(member(account, "password")) != password)
            continue;
        check.known = true;
        check.userInfo = merged({{"username", username},
                                 {"password", password},
                                 {"message", ""},
                                 {"auth", 1},
                                 {"status", "Active"},
                                 {"exp_date", "1893456000"},
                                 {"is_trial", "0"},
                                 {"active_cons", "0"},
                                 {"created_at", "1700000000"},
                                 {"max_connections", "1"},
                                 {"allowed_output_formats", json::array{"m3u8", "ts", "rtmp"}}},
                                objectOf(member(account, "user_info")));
        // Read from the merged object, not from the defaults. Going through lowered text lets 1,
        // "1" and "True" all count as authenticated, and an empty status passes as active.
        std::string auth = lowered(textOf(member(check.userInfo, "auth")));
        std::string status = lowered(textOf(member(check.userInfo, "status")));
        check.allowed = (auth == "1" || auth == "true") && (status.empty() || status == "active");
        check.account = std::move(account);
        break;
    }
    return check;
}

json::object authenticationAnswer(const ProviderSpec& provider, World& world, const AccountCheck& check) {
    // A known but refused account goes on past this line and gets its full user_info, with the
    // status that explains the refusal.
    if (!check.known) return {{"user_info", {{"auth", 0}}}};
    // A scenario's "answer" replaces the whole reply, server_info included.
    if (check.account.contains("answer")) return objectOf(member(check.account, "answer"));
    long long now = world.now();
    // Takes what follows the last colon: a base ending in ":8080" gives "8080".
    std::string port = world.base().substr(world.base().rfind(':') + 1);
    json::object serverInfo{{"url", "127.0.0.1"},   {"port", port},
                            {"https_port", ""},     {"server_protocol", "http"},
                            {"rtmp_port", ""},      {"timezone", provider.timezone},
                            {"timestamp_now", now}, {"time_now", localTimeText(now, provider.timezone)},
                            {"process", true}};
    // Merged from general to specific: the defaults, then the provider's values, then the
    // account's.
    serverInfo = merged(merged(std::move(serverInfo), provider.serverInfo),
                        objectOf(member(check.account, "server_info")));
    return {{"user_info", check.userInfo}, {"server_info", std::move(serverInfo)}};
}

void handleProvider(const ProviderSpec& provider, const Request& request, Exchange& exchange, World& world) {
    if (!agentAllowed(provider, request.header("User-Agent").value_or("")))
        return exchange.send(Response::text(403, "Forbidden\n"));
    std::vector<std::string> segments =
        pathSegments(std::string_view(request.rawPath).substr(provider.path.size()));
    if (segments.size() == 1 && segments[0] == "player_api.php") {
        if (request.method != "GET" && request.method != "HEAD")
            return exchange.send(Response::text(405, "Method Not Allowed\n"));
        return handlePlayerApi(provider, request, exchange, world);
    }
    // No account check has been made on this route; the user name and password are still among the
    // segments.
    handleStream(provider, segments, request, exchange, world);
}

}  // namespace vornex::fake
