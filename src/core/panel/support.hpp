#pragma once
// The support requests relayed to the panel: which route each method reaches, the keys the core
// adds to the page's arguments, and the panel's refusal of clients it does not know yet.

#include <string>
#include <string_view>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class Client;

inline constexpr std::string_view kBadSendReference = "Référence d’envoi invalide.";
inline constexpr std::string_view kSupportNeedsPanelUpdate =
    "L’assistance Linux nécessite la mise à jour du panel. Installez le correctif fourni, puis réessayez.";

struct SupportRequest {
    std::string path;
    Value body;
};

// The panel request of "support.list", "support.get", "support.claim", "support.reply" or
// "support.create": the page's arguments with `client_key`, and for the two that send a message a
// checked `request_id` (a fresh one when the page gave none). The core's keys win over the page's.
// Throws kBadSendReference for a reference that is not 32 lower-case hexadecimal characters.
SupportRequest supportRequest(std::string_view method, const Value& args, const std::string& clientKey,
                              const std::string& username);

// A support route of the panel, without session token; a 401 becomes kSupportNeedsPanelUpdate.
Value supportCall(const Context& context, const Client& client, std::string_view path, const Value& body);

}  // namespace vornex
