// Sign-in from a telephone: the QR code carries the panel's pairing page with a secret in its
// fragment; the telephone seals the credentials under that secret, and the sign-in then takes the
// same path as the form's.
#include <algorithm>
#include <cctype>

#include "core/app/methods.hpp"
#include "core/app/pairing.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/settings.hpp"
#include "core/panel/pairing_envelope.hpp"
#include "core/provider/client.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kCreateRoute = "/api/pair/create";
constexpr std::string_view kPollRoute = "/api/pair/poll";
// How the panel lists this device to the telephone.
constexpr std::string_view kDeviceLabel = "VORNEX Linux";
// The panel's pairing ids start with this many characters of their own; the rest is the short
// code the user can compare with the telephone's.
constexpr std::size_t kPairingIDPrefix = 26;
constexpr std::string_view kRefreshQR = "Actualisez le QR code.";

std::string shortCode(const std::string& id) {
    if (id.size() <= kPairingIDPrefix) return {};
    std::string code = id.substr(kPairingIDPrefix);
    std::ranges::transform(code, code.begin(), [](unsigned char c) { return std::toupper(c); });
    return code;
}

std::string pairingPage(std::string_view panelBase, const std::string& id, const PairingSecret& secret) {
    const std::string_view base = panelBase.substr(0, panelBase.find('?'));
    // The key travels in the fragment only, which the telephone's browser keeps to itself.
    return std::string(base) + "?r=/pair#id=" + id + "&key=" + secret.Hex();
}

}  // namespace

Value pairCreate(Services& app, const Context& context, const Value&) {
    const std::uint64_t started = app.pairing.Begin();
    auto pending = std::make_shared<Pairing::Pending>();
    Value reply = app.panel->PanelCall(
        context, kCreateRoute, Value{{"approve_hash", Hash(pending->secret.Hex())}, {"label", kDeviceLabel}});
    pending->reply = reply.isMap() ? std::move(reply) : Value::EmptyMap();
    const std::string id = Text(pending->reply["id"]);
    Value answer{{"url", pairingPage(app.panel->Panel, id, pending->secret)},
                 {"code", shortCode(id)},
                 {"expires_at", pending->reply["expires_at"]}};
    // A newer pair.create or an account switch happened meanwhile.
    if (!app.pairing.Keep(started, std::move(pending))) throw Canceled();
    return answer;
}

Value pairPoll(Services& app, const Context& context, const Value&) {
    auto [pending, seen] = app.pairing.Current();
    if (!pending) throw Error(std::string(kRefreshQR));

    Value reply = app.panel->PanelCall(
        context, kPollRoute,
        Value{{"id", pending->reply["id"]}, {"poll_token", pending->reply["poll_token"]}});
    if (!reply.isMap()) reply = Value::EmptyMap();
    if (Flag(reply["pending"])) return reply;

    const Value credentials =
        OpenPairingEnvelope(pending->secret, Object(reply["envelope"]), LoadSettings().pairLabel);
    Value signedIn;
    try {
        // The sign-in as the form's, its guard included.
        guardAccountIfOpen(app, credentials);
        signedIn = login(app, context, credentials);
    } catch (...) {
        // The sign-in's own switch dropped the pairing; a refused sign-in keeps it.
        app.pairing.KeepAfterRefusal(seen, std::move(pending));
        throw;
    }
    app.pairing.Done(pending);
    return Value{{"connected", true}, {"summary", std::move(signedIn)}};
}

}  // namespace vornex::methods
