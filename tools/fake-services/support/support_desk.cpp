/*
 * Keeps the support tickets in memory, in opening order, behind one mutex. Opening, replying and
 * reading match the client key as well as the ticket, while the adviser's calls go by id alone and
 * claim goes by tracking code. Readers get copies, so they need no lock afterwards. Each public
 * method takes the lock itself and none calls another, because a std::mutex can't be taken twice
 * by one thread.
 */
#include "support/support_desk.hpp"

#include <algorithm>

namespace vornex::fake {

namespace {

constexpr std::string_view kOpen = "Ouvert";
// reply compares a ticket's status with this exact text, so an adviser's call closes a ticket only
// with this spelling, accent included.
constexpr std::string_view kResolved = "Résolu";

// The code depends on the id alone: 1001 * 7919 = 7926919, whose last five digits 26919 plus
// 100000 give "SUIVI-126919". As 7919 shares no factor with 100000, codes repeat only after 100000
// ids.
std::string trackingCode(long long id) {
    return "SUIVI-" + std::to_string(id * 7919 % 100000 + 100000);
}

}  // namespace

SupportTicket SupportDesk::open(const std::string& clientKey, const std::string& username,
                                const std::string& service, const std::string& message,
                                const std::string& requestID, long long now) {
    std::lock_guard lock(mu_);
    // A repeated send gets the ticket as it stands now, later messages included, and its own text
    // is dropped.
    for (const SupportTicket& ticket : tickets_)
        if (ticket.clientKey == clientKey && ticket.requestID == requestID) return ticket;
    SupportTicket ticket;
    ticket.id = nextID_++;
    ticket.clientKey = clientKey;
    ticket.username = username;
    ticket.service = service;
    ticket.status = std::string(kOpen);
    ticket.code = trackingCode(ticket.id);
    ticket.requestID = requestID;
    ticket.messages.push_back({"client", now, message});
    tickets_.push_back(ticket);
    return ticket;
}

SupportDesk::Reply SupportDesk::reply(const std::string& clientKey, long long id, const std::string& message,
                                      const std::string& requestID, long long now) {
    std::lock_guard lock(mu_);
    SupportTicket* ticket = find(id);
    if (!ticket || ticket->clientKey != clientKey) return Reply::Unknown;
    // Tested before the resolved status, so a repeat of a reply that was already stored still gets
    // Recorded after the ticket closes.
    if (std::ranges::find(ticket->replyIDs, requestID) != ticket->replyIDs.end()) return Reply::Recorded;
    if (ticket->status == kResolved) return Reply::Closed;
    ticket->replyIDs.push_back(requestID);
    ticket->messages.push_back({"client", now, message});
    ticket->status = std::string(kOpen);
    return Reply::Recorded;
}

std::optional<SupportTicket> SupportDesk::ticket(const std::string& clientKey, long long id) const {
    std::lock_guard lock(mu_);
    for (const SupportTicket& ticket : tickets_)
        if (ticket.id == id && ticket.clientKey == clientKey) return ticket;
    return std::nullopt;
}

std::vector<SupportTicket> SupportDesk::tickets(const std::string& clientKey) const {
    std::lock_guard lock(mu_);
    std::vector<SupportTicket> found;
    for (const SupportTicket& ticket : tickets_)
        if (ticket.clientKey == clientKey) found.push_back(ticket);
    return found;
}

std::optional<long long> SupportDesk::claim(const std::string& clientKey, const std::string& code) {
    std::lock_guard lock(mu_);
    for (SupportTicket& ticket : tickets_) {
        if (ticket.code != code) continue;
        // Only the key changes. The former key no longer finds the ticket, and the code stays
        // usable for another claim.
        ticket.clientKey = clientKey;
        return ticket.id;
    }
    return std::nullopt;
}

bool SupportDesk::answer(long long id, const std::string& message, const std::string& status, long long now) {
    std::lock_guard lock(mu_);
    SupportTicket* ticket = find(id);
    if (!ticket) return false;
    // A resolved ticket accepts answers too, and the given status can reopen it.
    ticket->messages.push_back({"admin", now, message});
    ticket->status = status;
    return true;
}

bool SupportDesk::setStatus(long long id, const std::string& status) {
    std::lock_guard lock(mu_);
    SupportTicket* ticket = find(id);
    if (!ticket) return false;
    ticket->status = status;
    return true;
}

json::array SupportDesk::all() const {
    std::lock_guard lock(mu_);
    json::array out;
    for (const SupportTicket& ticket : tickets_) {
        json::object entry = ticketJson(ticket);
        entry["client_key"] = ticket.clientKey;
        entry["username"] = ticket.username;
        entry["service"] = ticket.service;
        entry["code"] = ticket.code;
        out.push_back(std::move(entry));
    }
    return out;
}

void SupportDesk::clear() {
    std::lock_guard lock(mu_);
    tickets_.clear();
    // Restarting the numbers makes ids and tracking codes the same after each clear.
    nextID_ = 1001;
}

// Call with mu_ held, and drop the pointer before unlocking: a push_back or clear on tickets_ can
// invalidate it.
SupportTicket* SupportDesk::find(long long id) {
    for (SupportTicket& ticket : tickets_)
        if (ticket.id == id) return &ticket;
    return nullptr;
}

// Leaves out the key, username, service and code; all() adds them for the control side.
json::object ticketJson(const SupportTicket& ticket) {
    json::array messages;
    for (const SupportMessage& message : ticket.messages)
        messages.push_back(json::object{
            {"sender", message.sender}, {"created", message.created}, {"message", message.message}});
    return json::object{{"id", ticket.id}, {"status", ticket.status}, {"messages", std::move(messages)}};
}

}  // namespace vornex::fake
