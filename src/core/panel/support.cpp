/*
 * Turns a support method and the page's arguments into a panel route and body, then sends such a
 * body. supportRequest builds and checks without touching the network; supportCall does the
 * sending and translates one particular refusal.
 */
#include "core/panel/support.hpp"

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/provider/client.hpp"

namespace vornex {
namespace {

constexpr std::string_view kMethodPrefix = "support.";

bool sendReference(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

SupportRequest supportRequest(std::string_view method, const Value& args, const std::string& clientKey,
                              const std::string& username) {
    // The method must carry the prefix, as it is cut by length and not compared: "support.reply"
    // leaves "reply".
    const std::string_view name = method.substr(kMethodPrefix.size());
    // The arguments are cloned so the caller's value stays unchanged, and the core's keys are set
    // afterwards so that they overwrite any the page supplied.
    SupportRequest request{.path = "/api/support/" + std::string(name), .body = clone(Object(args))};
    request.body.set("client_key", clientKey);
    if (name == "create") {
        request.path = "/api/report";
        request.body.set("username", username);
    }
    if (name == "create" || name == "reply") {
        std::string reference = Text(args["request_id"]);
        // 16 random bytes give 32 hexadecimal characters, the length sendReference demands.
        if (reference.empty()) reference = Random(16);
        if (!sendReference(reference)) throw Error(std::string(kBadSendReference));
        request.body.set("request_id", reference);
    }
    return request;
}

Value supportCall(const Context& context, const Client& client, std::string_view path, const Value& body) {
    try {
        return client.PanelCall(context, path, body);
    } catch (const HTTPError& error) {
        if (error.Status() == 401) throw Error(std::string(kSupportNeedsPanelUpdate));
        throw;
    }
}

}  // namespace vornex
