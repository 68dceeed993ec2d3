// Titles an actor played in, for the catalogue's actor search.
#include <algorithm>
#include <cctype>

#include "panel/panel_routes.hpp"

namespace vornex::fake {

namespace {

std::string lowered(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be. Bytes are folded singly, so accented UTF-8 letters keep their case.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

static const PanelRoute discoverRoute{
    "/api/client/experience/discover", Token::Required, [](const PanelCall& call) {
        std::string kind = textOf(member(call.body, "kind"));
        std::string actor = lowered(textOf(member(call.body, "actor")));
        std::string year = textOf(member(call.body, "year"));
        // An empty name would be found at position 0 of any text and so match every actor.
        if (actor.empty()) return jsonError(400, "actor attendu.");
        json::array matches;
        for (const auto& value : arrayOf(member(call.world.panel(), "discover"))) {
            const json::object& entry = objectOf(value);
            // An entry without "kind" answers for any kind.
            if (entry.contains("kind") && textOf(member(entry, "kind")) != kind) continue;
            // Part of a name is enough: "mar" finds "Omar".
            if (lowered(textOf(member(entry, "actor"))).find(actor) == std::string::npos) continue;
            for (const auto& match : arrayOf(member(entry, "matches"))) {
                // An empty year keeps the matches of any year.
                if (!year.empty() && textOf(member(objectOf(match), "year")) != year) continue;
                matches.push_back(match);
            }
        }
        return jsonAnswer(json::object{{"matches", std::move(matches)}});
    }};

}  // namespace vornex::fake
