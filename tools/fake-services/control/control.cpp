/*
 * Answers the commands that tests send to change or inspect the running fake. handleControl looks
 * up the path after the prefix in one table, checks the method, parses the body into a JSON object
 * and calls the handler with a ControlCall. Handlers take their arguments from that body (requests
 * reads the query string instead), act on the World and reply through ok or failure, so each reply
 * has an "ok" of true or false. The lasting state is in the World, apart from the counter that
 * openTicket keeps.
 */
#include "control/control.hpp"

#include <atomic>
#include <functional>
#include <map>

namespace vornex::fake {

namespace {

// Holds references only, to objects that live in handleControl or its caller, so a handler must
// not keep a ControlCall after it returns.
struct ControlCall {
    const Request& request;
    const json::object& body;
    World& world;
};

using ControlHandler = std::function<Response(const ControlCall&)>;

// Takes its own copy of the fields and sets "ok" last, so an "ok" already among them is
// overwritten.
Response ok(json::object extra = {}) {
    extra["ok"] = true;
    return Response::json(200, toJson(extra));
}

Response failure(int status, const std::string& message) {
    return Response::json(status, toJson(json::object{{"ok", false}, {"error", message}}));
}

// Only std::invalid_argument, which Faults::add throws for an unusable description, becomes a 400;
// any other exception passes on to the caller. The returned id is what clearFaults accepts to
// remove this one fault.
Response addFault(const ControlCall& call) {
    try {
        return ok({{"id", call.world.faults().add(call.body)}});
    } catch (const std::invalid_argument& error) {
        return failure(400, error.what());
    }
}

// Without an "id" key the optional stays empty, and Faults::clear then removes every fault.
Response clearFaults(const ControlCall& call) {
    std::optional<long long> id;
    if (call.body.contains("id")) id = numberOf(member(call.body, "id"));
    call.world.faults().clear(id);
    return ok();
}

// {channel, mode}: "cut" or "stall" the live connections of the channel open now.
Response strikeLive(const ControlCall& call) {
    const std::string channel = textOf(member(call.body, "channel"));
    if (channel.empty()) return failure(400, "Chaîne attendue.");
    if (!call.world.liveFaults().strike(channel, textOf(member(call.body, "mode"))))
        return failure(400, "Mode de panne inconnu.");
    return ok();
}

// The world reports whether it knows the range; an unknown one gives 404.
Response maintenance(const ControlCall& call) {
    bool found =
        call.world.setMaintenance(textOf(member(call.body, "range")), truthy(member(call.body, "active")),
                                  textOf(member(call.body, "message")));
    return found ? ok() : failure(404, "Gamme inconnue.");
}

// Every key but "range" is a connection key to set (url, fallback_urls, route_revision, …).
Response changeRange(const ControlCall& call) {
    std::string id = textOf(member(call.body, "range"));
    json::object changes = without(call.body, {"range"});
    // "range" names the target and is taken out of the changes, so it is never written as a
    // connection key.
    if (!call.world.changeRange(id, changes)) return failure(404, "Gamme inconnue.");
    // range(id) is dereferenced without a test because changeRange has just accepted the same id.
    // The reply shows the connection after the change.
    return ok({{"connection", member(*call.world.range(id), "connection")}});
}

// "provider" and "username" together pick the account and are removed from the changes, so neither
// can be altered here; every other key is passed on as a change.
Response changeAccount(const ControlCall& call) {
    json::object changes = without(call.body, {"provider", "username"});
    bool found = call.world.changeAccount(textOf(member(call.body, "provider")),
                                          textOf(member(call.body, "username")), changes);
    return found ? ok() : failure(404, "Compte inconnu.");
}

// The body goes to the world whole, and the reply carries the state that results, so a test can
// check it without a second call.
Response changeOutside(const ControlCall& call) {
    call.world.changeOutside(call.body);
    return ok({{"outside", call.world.outside()}});
}

// Any of technical, corrections, metadata_revision, messages, maintenance: the experience answer.
Response changeExperience(const ControlCall& call) {
    call.world.changeExperience(call.body);
    return ok({{"experience", call.world.experience()}});
}

// A null "now" hands pinClock an empty optional instead of a number. The reply reads the clock
// back after the change.
Response clock(const ControlCall& call) {
    const json::value& now = member(call.body, "now");
    call.world.pinClock(now.is_null() ? std::nullopt : std::optional<long long>(numberOf(now)));
    return ok({{"now", call.world.now()}});
}

Response requests(const ControlCall& call) {
    // The query gives text, which is wrapped in a JSON value so that numberOf can read it.
    // Negative numbers are raised to 0 before the unsigned cast; otherwise -1 would become the
    // largest sequence number and hide every entry.
    auto since =
        static_cast<std::uint64_t>(std::max(0LL, numberOf(json::value(call.request.paramOr("since", "0")))));
    json::array entries = call.world.log().entries(since, call.request.paramOr("path_prefix"));
    return ok({{"requests", std::move(entries)}});
}

// {latency_ms}: the added latency of every later guide request; the counts start afresh.
Response setGuideLoad(const ControlCall& call) {
    // A negative latency counts as 0. The reply is the report taken just after the reset, so it
    // already shows the new latency.
    long long latency = std::max(0LL, numberOf(member(call.body, "latency_ms")));
    call.world.guideLoad().reset(std::chrono::milliseconds(latency));
    return ok(call.world.guideLoad().report());
}

// {client_key, service, message}: a request opened elsewhere, answered with its id and tracking code.
Response openTicket(const ControlCall& call) {
    const std::string message = textOf(member(call.body, "message"));
    if (message.empty()) return failure(400, "Message attendu.");
    // A reference of its own, so that two requests opened this way stay two.
    static std::atomic<long long> opened{0};
    // The references run "control-1", "control-2" and so on. The counter is static and atomic:
    // concurrent calls get different numbers, and the reset command does not start it again.
    SupportTicket ticket = call.world.support().open(textOf(member(call.body, "client_key")), "",
                                                     textOf(member(call.body, "service")), message,
                                                     "control-" + std::to_string(++opened), call.world.now());
    return ok({{"id", ticket.id}, {"code", ticket.code}});
}

// {id, message, status}: the adviser's answer; the status becomes "Répondu" unless given.
Response answerTicket(const ControlCall& call) {
    std::string status = textOf(member(call.body, "status"));
    if (status.empty()) status = "Répondu";
    bool found = call.world.support().answer(numberOf(member(call.body, "id")),
                                             textOf(member(call.body, "message")), status, call.world.now());
    return found ? ok() : failure(404, "Demande inconnue.");
}

Response ticketStatus(const ControlCall& call) {
    bool found = call.world.support().setStatus(numberOf(member(call.body, "id")),
                                                textOf(member(call.body, "status")));
    return found ? ok() : failure(404, "Demande inconnue.");
}

// {form}: how the published update's download goes wrong ("good" puts it right).
Response updateForm(const ControlCall& call) {
    if (!call.world.update().setForm(textOf(member(call.body, "form")))) return failure(400, "Forme inconnue.");
    return ok();
}

// {installation_id, command}: queues a command (any JSON, so tests can send malformed ones).
Response addDeviceCommand(const ControlCall& call) {
    const std::string id = textOf(member(call.body, "installation_id"));
    // Tests for the key, not its value, so a command that is JSON null is still queued.
    if (id.empty() || !call.body.contains("command")) return failure(400, "Installation et commande attendues.");
    call.world.devices().addCommand(id, member(call.body, "command"));
    return ok({{"pending", call.world.devices().pending(id)}});
}

// The value of `name` in the "a=1&b=2" fragment of a pairing page's address.
std::string fragmentValue(const std::string& url, const std::string& name) {
    const std::size_t hash = url.find('#');
    if (hash == std::string::npos) return {};
    // The added "&" makes the first pair look like the others, so one search for "&name=" finds
    // either and "id" cannot match the end of "uid".
    const std::string fragment = "&" + url.substr(hash + 1);
    const std::size_t start = fragment.find("&" + name + "=");
    if (start == std::string::npos) return {};
    // The 2 stands for the "&" and the "=". For "#id=7&key=ab" the fragment is "&id=7&key=ab":
    // "key" starts at 5, so its value begins at 5 + 3 + 2 = 10.
    const std::size_t from = start + name.size() + 2;
    // For the last pair find returns npos, and npos - from is still larger than what remains, so
    // substr runs to the end. The value is returned as written, without percent-decoding.
    return fragment.substr(from, fragment.find('&', from) - from);
}

// {url, credentials, spoiler}: the telephone scanned `url` (the QR code's pairing page) and
// approves with `credentials` ({server_id, username, password}), sealed as `spoiler` says.
Response approvePairing(const ControlCall& call) {
    const std::string url = textOf(member(call.body, "url"));
    auto spoiler = Pairings::spoilerNamed(textOf(member(call.body, "spoiler")));
    if (!spoiler) return failure(400, "Altération inconnue.");
    // fragmentValue gives an empty string for a missing "id" or "key", so a malformed address is
    // left for approve to judge.
    PairingAnswer answer =
        call.world.pairings().approve(fragmentValue(url, "id"), fragmentValue(url, "key"),
                                      objectOf(member(call.body, "credentials")), *spoiler, call.world.now());
    // A refusal keeps the status that approve chose; only its "error" text is carried over into
    // the control interface's own reply form.
    if (answer.status != 200) return failure(answer.status, textOf(member(answer.body, "error")));
    return ok(answer.body);
}

// {sync_key, key, value}: a record written by another device of the account.
Response writeSyncRecord(const ControlCall& call) {
    const std::string syncKey = textOf(member(call.body, "sync_key"));
    const std::string key = textOf(member(call.body, "key"));
    if (syncKey.empty() || key.empty()) return failure(400, "sync_key et key attendus.");
    return ok({{"revision", call.world.syncStore().write(syncKey, key, member(call.body, "value"))}});
}

// {size}: records per synchronisation answer; fewer than pending makes the answer say "more".
Response syncPage(const ControlCall& call) {
    // Raised to at least 1 before the cast to an unsigned type, where a negative size would turn
    // into a huge one.
    call.world.syncStore().setPageSize(static_cast<std::size_t>(std::max(1LL, numberOf(member(call.body, "size")))));
    return ok();
}

// Maps the path after the prefix to its one accepted method and its handler. The table is a
// function-local static, built once on the first call, so the iterators that handleControl gets
// from separate calls belong to the same map.
const std::map<std::string, std::pair<std::string, ControlHandler>>& handlers() {
    static const std::map<std::string, std::pair<std::string, ControlHandler>> table{
        {"health",
         {"GET",
          [](const ControlCall& call) {
              return ok({{"base", call.world.base()}});
          }}},
        {"reset",
         {"POST",
          [](const ControlCall& call) {
              call.world.reset();
              return ok();
          }}},
        {"faults", {"POST", addFault}},
        {"faults/list",
         {"GET",
          [](const ControlCall& call) {
              return ok({{"faults", call.world.faults().list()}});
          }}},
        {"faults/clear", {"POST", clearFaults}},
        {"live", {"POST", strikeLive}},
        {"maintenance", {"POST", maintenance}},
        {"range", {"POST", changeRange}},
        {"account", {"POST", changeAccount}},
        {"outside", {"POST", changeOutside}},
        {"experience", {"POST", changeExperience}},
        {"clock", {"POST", clock}},
        {"device-command", {"POST", addDeviceCommand}},
        {"presence",
         {"GET",
          [](const ControlCall& call) {
              return ok({{"reports", call.world.devices().reports()},
                         {"acknowledgements", call.world.devices().acknowledgements()}});
          }}},
        {"requests", {"GET", requests}},
        {"sync/record", {"POST", writeSyncRecord}},
        {"sync/page", {"POST", syncPage}},
        {"sync/store",
         {"GET", [](const ControlCall& call) { return ok({{"stores", call.world.syncStore().dump()}}); }}},
        {"guide-load", {"POST", setGuideLoad}},
        {"support/ticket", {"POST", openTicket}},
        {"support/answer", {"POST", answerTicket}},
        {"support/status", {"POST", ticketStatus}},
        {"support/tickets",
         {"GET",
          [](const ControlCall& call) {
              return ok({{"tickets", call.world.support().all()}});
          }}},
        {"update", {"POST", updateForm}},
        {"pair/approve", {"POST", approvePairing}},
        {"pair/list",
         {"GET",
          [](const ControlCall& call) {
              return ok({{"pairings", call.world.pairings().all()}});
          }}},
        {"guide-load/report",
         {"GET", [](const ControlCall& call) { return ok(call.world.guideLoad().report()); }}},
        {"requests/clear",
         {"POST",
          [](const ControlCall& call) {
              call.world.log().clear();
              return ok();
          }}},
    };
    return table;
}

}  // namespace

// The path must start with kControlPrefix, which dispatch checks before calling.
// "/_control/faults/list" is looked up as "faults/list". Checks run in a fixed order: unknown
// command 404, wrong method 405, then unusable body 400, so a handler runs only once all three
// have passed.
void handleControl(const Request& request, Exchange& exchange, World& world) {
    auto found = handlers().find(request.path.substr(kControlPrefix.size()));
    if (found == handlers().end()) return exchange.send(failure(404, "Commande inconnue."));
    if (request.method != found->second.first)
        return exchange.send(failure(405, "Méthode non prise en charge."));
    json::object body;
    // An empty body leaves an empty object, so commands without arguments, such as reset or the
    // GET ones, need not send "{}".
    if (!request.body.empty()) {
        try {
            json::value parsed = parseJson(request.body);
            if (!parsed.is_object()) return exchange.send(failure(400, "Objet JSON attendu."));
            body = std::move(parsed.as_object());
        } catch (const std::exception& error) {
            return exchange.send(failure(400, error.what()));
        }
    }
    // Called outside the try block above, so an exception from a handler is not reported as a JSON
    // parsing error. The request, body and world outlive this call, as ControlCall's references
    // require.
    exchange.send(found->second.second(ControlCall{request, body, world}));
}

}  // namespace vornex::fake
