// Support requests. Tickets belong to the random client key of the device that opened them; the
// panel records a message once per send reference, so a send repeated after a lost answer counts once.
#include <algorithm>
#include <cctype>

#include "panel/panel_routes.hpp"

namespace vornex::fake {

namespace {

constexpr std::size_t kMaxMessage = 2000;

// The cast is needed because isdigit is undefined for negative char values; capitals A to F are
// refused.
bool lowerHex(const json::value& value, std::size_t length) {
    if (!value.is_string()) return false;
    const json::string& text = value.get_string();
    return text.size() == length && std::ranges::all_of(text, [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
           });
}

// An array in the scenario replaces the built-in list entirely, even when empty, and then no
// report can name a known service.
json::array services(const World& world) {
    const json::value& given = member(world.panel(), "support_services");
    if (given.is_array()) return given.get_array();
    return json::array{json::object{{"id", 1}, {"name", "Abonnement et renouvellement"}},
                       json::object{{"id", 2}, {"name", "Chaînes et catalogue"}},
                       json::object{{"id", 3}, {"name", "Lecture et qualité"}}};
}

// Compares ids by the text textOf gives and returns the first match's name. An id with no text
// matches nothing, so a missing service_id cannot pair with an entry that lacks an id. An empty
// result means unknown.
std::string serviceName(const World& world, const json::value& id) {
    for (const auto& entry : services(world))
        if (textOf(member(objectOf(entry), "id")) == textOf(id) && !textOf(id).empty())
            return textOf(member(objectOf(entry), "name"));
    return {};
}

// The key every support route but the service list needs; an answer when it is missing.
std::optional<Response> badKey(const PanelCall& call) {
    if (!lowerHex(member(call.body, "client_key"), 64)) return jsonError(400, "client_key attendu.");
    return std::nullopt;
}

// The limit counts bytes, not characters: 2000 * 4 is 8000, and a UTF-8 character takes at most
// four bytes, so 2000 characters of any script pass. Plain ASCII passes up to 8000 letters.
std::optional<Response> badMessage(const PanelCall& call) {
    const json::value& message = member(call.body, "message");
    if (!message.is_string() || message.get_string().empty() || message.get_string().size() > kMaxMessage * 4)
        return jsonError(400, "message attendu.");
    if (!lowerHex(member(call.body, "request_id"), 32)) return jsonError(400, "request_id attendu.");
    return std::nullopt;
}

// Falls back to -1 when the body gives no usable number, leaving the refusal to the lookup in the
// support desk.
long long ticketID(const PanelCall& call) {
    return numberOf(member(call.body, "id"), -1);
}

}  // namespace

static const PanelRoute servicesRoute{"/api/services", Token::None,
                                      [](const PanelCall& call) { return jsonAnswer(services(call.world)); }};

static const PanelRoute listRoute{
    "/api/support/list", Token::None, [](const PanelCall& call) {
        if (auto refusal = badKey(call)) return *refusal;
        json::array list;
        // Reading messages.back() relies on each ticket holding at least one message, the one it
        // was opened with.
        for (const SupportTicket& ticket :
             call.world.support().tickets(textOf(member(call.body, "client_key"))))
            list.push_back(json::object{{"id", ticket.id},
                                        {"service", ticket.service},
                                        {"status", ticket.status},
                                        {"last_message", ticket.messages.back().message}});
        return jsonAnswer(list);
    }};

static const PanelRoute getRoute{"/api/support/get", Token::None, [](const PanelCall& call) {
                                     if (auto refusal = badKey(call)) return *refusal;
                                     // The client key goes with the ticket number, and a lookup
                                     // that yields nothing becomes a 404.
                                     auto ticket = call.world.support().ticket(
                                         textOf(member(call.body, "client_key")), ticketID(call));
                                     if (!ticket) return jsonError(404, "Demande introuvable.");
                                     return jsonAnswer(ticketJson(*ticket));
                                 }};

static const PanelRoute claimRoute{"/api/support/claim", Token::None, [](const PanelCall& call) {
                                       if (auto refusal = badKey(call)) return *refusal;
                                       // Takes a follow-up code instead of a ticket number and
                                       // answers with the number, which the get and reply routes
                                       // accept as "id".
                                       auto id =
                                           call.world.support().claim(textOf(member(call.body, "client_key")),
                                                                      textOf(member(call.body, "code")));
                                       if (!id) return jsonError(404, "Code de suivi inconnu.");
                                       return jsonAnswer(json::object{{"id", *id}});
                                   }};

static const PanelRoute replyRoute{
    "/api/support/reply", Token::None, [](const PanelCall& call) {
        if (auto refusal = badKey(call)) return *refusal;
        if (auto refusal = badMessage(call)) return *refusal;
        // The desk decides the outcome, and only Recorded leaves the switch to answer ok; a closed
        // ticket gives 409, distinct from the 404 of an unknown one.
        switch (call.world.support().reply(textOf(member(call.body, "client_key")), ticketID(call),
                                           textOf(member(call.body, "message")),
                                           textOf(member(call.body, "request_id")), call.world.now())) {
            case SupportDesk::Reply::Unknown:
                return jsonError(404, "Demande introuvable.");
            case SupportDesk::Reply::Closed:
                return jsonError(409, "Cette demande est résolue.");
            case SupportDesk::Reply::Recorded:
                break;
        }
        return jsonAnswer(json::object{{"ok", true}});
    }};

static const PanelRoute reportRoute{
    "/api/report", Token::None, [](const PanelCall& call) {
        if (auto refusal = badKey(call)) return *refusal;
        if (auto refusal = badMessage(call)) return *refusal;
        // Resolved before open is called, so an unknown service creates no ticket. The ticket is
        // opened with the service's name, not its id.
        std::string service = serviceName(call.world, member(call.body, "service_id"));
        if (service.empty()) return jsonError(400, "service_id inconnu.");
        // The answer takes its id from the ticket that open returns, and request_id is passed
        // along so the desk can recognise a repeated send.
        SupportTicket ticket = call.world.support().open(
            textOf(member(call.body, "client_key")), textOf(member(call.body, "username")), service,
            textOf(member(call.body, "message")), textOf(member(call.body, "request_id")), call.world.now());
        return jsonAnswer(json::object{{"id", ticket.id}});
    }};

}  // namespace vornex::fake
