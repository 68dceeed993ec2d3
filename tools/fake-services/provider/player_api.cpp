// player_api.php: the authentication call and the catalogue, details and guide actions.
#include <functional>
#include <map>

#include "provider/guide.hpp"
#include "provider/provider.hpp"

namespace vornex::fake {

namespace {

// Holds references, so it must not outlive the handlePlayerApi call that builds it.
struct ApiCall {
    const ProviderSpec& provider;
    const Request& request;
    World& world;
    const Catalog& catalog() const { return *provider.catalog; }
};

using Action = std::function<Response(const ApiCall&)>;

Response noStore(Response response) {
    response.with("Cache-Control", "no-store");
    return response;
}

Response apiJson(int status, std::string body) {
    return noStore(Response::json(status, std::move(body)));
}

// For a body already held by a shared pointer: the pointer is handed on, not a copy of the text.
Response apiJson(int status, std::shared_ptr<const std::string> body) {
    return noStore(Response::json(status, std::move(body)));
}

// The kind is captured by value, so one function serves the three category actions and the
// returned action can stay in the static table.
Action categories(Kind kind) {
    return [kind](const ApiCall& call) { return apiJson(200, call.catalog().categoriesJson(kind)); };
}

Action items(Kind kind) {
    return [kind](const ApiCall& call) {
        auto category = call.request.param("category_id");
        // A missing category and an empty one both mean the whole list.
        if (!category || category->empty()) return apiJson(200, call.catalog().allItemsJson(kind));
        return apiJson(200, call.catalog().itemsJson(kind, *category));
    };
}

// Unknown titles get the empty arrays real panels send in place of objects.
Response vodInfo(const ApiCall& call) {
    const CatalogItem* item = call.catalog().find(Kind::Movie, call.request.paramOr("vod_id"));
    if (!item) return apiJson(200, R"({"info":[],"movie_data":[]})");
    return apiJson(200, toJson(call.catalog().vodInfo(*item)));
}

Response seriesInfo(const ApiCall& call) {
    const CatalogItem* item = call.catalog().find(Kind::Series, call.request.paramOr("series_id"));
    if (!item) return apiJson(200, R"({"seasons":[],"info":[],"episodes":[]})");
    return apiJson(200, toJson(call.catalog().seriesInfo(*item)));
}

const CatalogItem* channel(const ApiCall& call) {
    return call.catalog().find(Kind::Live, call.request.paramOr("stream_id"));
}

// A channel whose guide is broken answers both guide actions with an error.
Response brokenGuide() {
    return apiJson(404, R"({"error":"EPG indisponible"})");
}

Response simpleTable(const ApiCall& call) {
    const CatalogItem* item = channel(call);
    if (!item) return apiJson(200, R"({"epg_listings":[]})");
    // The guide functions work on the channel's JSON object, since the underscore keys that steer
    // them are read from it.
    json::object object = call.catalog().object(Kind::Live, *item);
    if (guideFails(object)) return brokenGuide();
    return apiJson(200, toJson(simpleDataTable(object, call.provider.timezone, call.world.now())));
}

Response shortGuide(const ApiCall& call) {
    const CatalogItem* item = channel(call);
    if (!item) return apiJson(200, R"({"epg_listings":[]})");
    json::object object = call.catalog().object(Kind::Live, *item);
    if (guideFails(object)) return brokenGuide();
    // The parameter is text, so it is wrapped in a JSON value for numberOf to read. A missing
    // limit counts as 4, and a negative one is raised to 0 below, which gives an empty list.
    long long limit = numberOf(json::value(call.request.paramOr("limit", "4")), 4);
    return apiJson(200,
                   toJson(shortEpg(object, call.provider.timezone, call.world.now(), std::max(0LL, limit))));
}

// Titles of a slow folder make their details wait.
std::chrono::milliseconds detailsLatency(const ApiCall& call, std::string_view action) {
    const CatalogItem* item = nullptr;
    if (action == "get_vod_info") item = call.catalog().find(Kind::Movie, call.request.paramOr("vod_id"));
    if (action == "get_series_info")
        item = call.catalog().find(Kind::Series, call.request.paramOr("series_id"));
    return item ? item->detailsLatency : std::chrono::milliseconds(0);
}

bool isGuideAction(std::string_view action) {
    return action == "get_simple_data_table" || action == "get_short_epg";
}

// Built on the first call and shared afterwards. A new action needs an entry here, and one in
// isGuideAction too if it should count towards the guide load.
const std::map<std::string, Action, std::less<>>& actions() {
    static const std::map<std::string, Action, std::less<>> table{
        {"get_live_categories", categories(Kind::Live)},
        {"get_vod_categories", categories(Kind::Movie)},
        {"get_series_categories", categories(Kind::Series)},
        {"get_live_streams", items(Kind::Live)},
        {"get_vod_streams", items(Kind::Movie)},
        {"get_series", items(Kind::Series)},
        {"get_vod_info", vodInfo},
        {"get_series_info", seriesInfo},
        {"get_simple_data_table", simpleTable},
        {"get_short_epg", shortGuide},
    };
    return table;
}

}  // namespace

void handlePlayerApi(const ProviderSpec& provider, const Request& request, Exchange& exchange, World& world) {
    // The account is checked before the action is looked at, because the authentication call has
    // to report the result even when the account is refused.
    AccountCheck check =
        checkAccount(provider, world, request.paramOr("username"), request.paramOr("password"));
    std::string action = request.paramOr("action");
    if (action.empty())
        return exchange.send(apiJson(200, toJson(authenticationAnswer(provider, world, check))));
    // A refused account must authenticate again, which then tells the user why.
    if (!check.allowed) return exchange.send(apiJson(401, R"({"user_info":{"auth":0}})"));
    auto found = actions().find(action);
    // Reached with an allowed account, so a refused one gets 401 even for an unknown action.
    if (found == actions().end()) return exchange.send(apiJson(400, R"({"error":"Unknown action"})"));
    const ApiCall call{provider, request, world};
    // pause returning false ends the exchange without an answer. The wait comes before the action
    // runs, so a slow title's details are built after the delay.
    if (const auto latency = detailsLatency(call, action); latency.count() > 0 && !exchange.pause(latency))
        return exchange.abort();
    // Catalogue and details actions are answered here and never enter the guide load.
    if (!isGuideAction(action)) return exchange.send(found->second(call));
    // The visit is a local object that lives until the function returns, so it spans both the wait
    // and the sending. It is created before the latency is read; keep that order, and keep it
    // named, as a temporary would end at once.
    GuideLoad::Visit visit(world.guideLoad());
    const auto latency = world.guideLoad().latency();
    if (latency.count() > 0 && !exchange.pause(latency)) return exchange.abort();
    exchange.send(found->second(call));
}

}  // namespace vornex::fake
