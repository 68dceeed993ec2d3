// A network diagnostic sent by a subscriber from the settings page, kept in the request log.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

namespace {

constexpr std::size_t kMaxResult = 100;
constexpr std::size_t kMaxISP = 160;

// The parser already refused invalid UTF-8, so a text cut inside a character never gets here.
std::size_t codePoints(const json::value& text) {
    std::size_t count = 0;
    for (char c : text.get_string())
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

static const PanelRoute diagnosticRoute{
    "/api/client/diagnostic", Token::Required, [](const PanelCall& call) {
        for (std::string_view key :
             {"platform", "app_version", "device", "network", "result", "stage", "ipv4", "ipv6", "isp"})
            if (!member(call.body, key).is_string()) return jsonError(400, std::string(key) + " attendu.");
        for (std::string_view key : {"version_code", "http_status", "elapsed_ms"})
            if (!member(call.body, key).is_number()) return jsonError(400, std::string(key) + " attendu.");
        if (codePoints(member(call.body, "result")) > kMaxResult ||
            codePoints(member(call.body, "isp")) > kMaxISP)
            return jsonError(400, "Texte trop long.");
        return jsonAnswer(json::object{{"ok", true}, {"message", "Diagnostic reçu."}});
    }};

}  // namespace vornex::fake
