// QR pairing: the device's side. The telephone's side is the control interface's pair/approve.
#include "panel/panel_routes.hpp"

namespace vornex::fake {
namespace {

Response answer(const PairingAnswer& answer) {
    if (answer.status == 200) return jsonAnswer(answer.body);
    return jsonError(answer.status, textOf(member(answer.body, "error")));
}

}  // namespace

static const PanelRoute createRoute{"/api/pair/create", Token::None, [](const PanelCall& call) {
                                        return answer(call.world.pairings().create(call.body, call.world.now()));
                                    }};

static const PanelRoute pollRoute{"/api/pair/poll", Token::None, [](const PanelCall& call) {
                                      return answer(call.world.pairings().poll(call.body, call.world.now()));
                                  }};

}  // namespace vornex::fake
