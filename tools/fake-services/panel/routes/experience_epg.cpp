// The substitute guide the panel offers when a provider has none, keyed by stream id.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

namespace {

// "at" (minutes from the current hour) and "duration" (minutes) keep a demo guide current.
json::object resolvedEvent(const json::object& event, long long now) {
    if (!event.contains("at")) return event;
    json::object out = without(event, {"at", "duration"});
    long long start = now / 3600 * 3600 + numberOf(member(event, "at")) * 60;
    out["start"] = start;
    out["end"] = start + numberOf(member(event, "duration"), 60) * 60;
    return out;
}

}  // namespace

static const PanelRoute epgRoute{
    "/api/client/experience/epg", Token::Required, [](const PanelCall& call) {
        const json::value& streamId = member(call.body, "stream_id");
        if (!streamId.is_string() || streamId.get_string().empty())
            return jsonError(400, "stream_id attendu.");
        json::array events;
        long long now = call.world.now();
        for (const auto& value :
             arrayOf(member(objectOf(member(call.world.panel(), "epg")), streamId.get_string())))
            events.push_back(resolvedEvent(objectOf(value), now));
        return jsonAnswer(json::object{{"events", std::move(events)}});
    }};

}  // namespace vornex::fake
