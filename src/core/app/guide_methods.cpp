// The programme guide of one channel, as the page's guide grid reads it.
#include "core/app/methods.hpp"
#include "core/provider/guide.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {

Value guide(Services& app, const Context& context, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    const auto events = open.session->Guide(context, Text(args["id"]), Flag(args["refresh"]));
    ValueList list;
    list.reserve(events->size());
    for (const Event& event : *events) list.push_back(ToValue(event));
    return Value(std::move(list));
}

}  // namespace vornex::methods
