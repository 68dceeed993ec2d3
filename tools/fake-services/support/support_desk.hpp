#pragma once
// The panel's support requests: tickets filed under the client key of the device that opened
// them, messages recorded once per send reference, tracking codes that move a ticket to another
// key, and the adviser's side driven by the control interface.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

struct SupportMessage {
    std::string sender;  // "client" or "admin"
    long long created = 0;
    std::string message;
};

struct SupportTicket {
    long long id = 0;
    std::string clientKey;
    std::string username;
    std::string service;
    std::string status;
    std::string code;       // tracking code an adviser can hand out
    std::string requestID;  // of the request that opened it
    std::vector<std::string> replyIDs;
    std::vector<SupportMessage> messages;
};

class SupportDesk {
public:
    // Opens a ticket, or answers the one `requestID` already opened for this key.
    SupportTicket open(const std::string& clientKey, const std::string& username, const std::string& service,
                       const std::string& message, const std::string& requestID, long long now);
    // Unknown when the ticket is not this key's, Closed once resolved; a reference already
    // recorded adds nothing.
    enum class Reply { Recorded, Unknown, Closed };
    Reply reply(const std::string& clientKey, long long id, const std::string& message,
                const std::string& requestID, long long now);
    std::optional<SupportTicket> ticket(const std::string& clientKey, long long id) const;
    std::vector<SupportTicket> tickets(const std::string& clientKey) const;
    // Files the ticket of `code` under `clientKey`; nothing for an unknown code.
    std::optional<long long> claim(const std::string& clientKey, const std::string& code);

    // The adviser's side. False for an unknown ticket.
    bool answer(long long id, const std::string& message, const std::string& status, long long now);
    bool setStatus(long long id, const std::string& status);
    // Every ticket, whatever its key, for the tests' assertions.
    json::array all() const;
    void clear();

private:
    SupportTicket* find(long long id);

    mutable std::mutex mu_;
    std::vector<SupportTicket> tickets_;  // guarded by mu_
    long long nextID_ = 1001;             // guarded by mu_
};

json::object ticketJson(const SupportTicket& ticket);

}  // namespace vornex::fake
