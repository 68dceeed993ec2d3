/*
 * Answers a channel's programme guide from the session's cache, the provider or, failing those,
 * the panel. Session::Guide checks the cache, requests the provider's listings, turns them into
 * sorted Events and stores the list under the channel's id. The panel is asked when the provider's
 * calls fail or no usable programme comes out of them. The cache, its generation number and the
 * account are shared and read under mu, which Guide does not hold while it waits for an answer. A
 * ContextError is passed on at each step instead of leading to the next source.
 */
#include "core/provider/guide.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/json_utf8.hpp"
#include "core/base/patterns.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kPanelGuideRoute = "/api/client/experience/epg";

bool validUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        // The remaining byte count goes along so a sequence cut off at the end can be told apart.
        // A length of 0 must end the scan, since i would no longer advance.
        const std::size_t length = json_utf8::sequenceLength(data + i, bytes.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

Event providerEvent(const Value& element, const date::time_zone* tz, std::int64_t now) {
    const Value& listing = Object(element);
    Event event;
    event.start = stamp(listing, "start_timestamp", "start", tz);
    event.end = stamp(listing, "stop_timestamp", "end", tz);
    std::string id = Text(listing["id"]);
    const std::string start = std::to_string(event.start);
    // The start keeps two showings under one provider id apart: id "12" at 1700000000 gives
    // "12@1700000000", and an empty id gives "1700000000@1700000000".
    event.id = (id.empty() ? start : id) + "@" + start;
    event.title = decode(Text(listing["title"]));
    event.plot = decode(Text(listing["description"]));
    // A programme of exactly 86,400 seconds that ends at `now` still qualifies. One still running
    // gets false and keeps it in the cached list until the guide is fetched again.
    event.replay =
        Text(listing["has_archive"]) == "1" && event.end - event.start <= kCatchUpLongest && now >= event.end;
    // The separators are added even around empty texts, so a listing with none of the three gives
    // two spaces, not an empty genre.
    event.genre = Text(listing["category"]) + " " + Text(listing["genre"]) + " " + Text(listing["sport"]);
    return event;
}

// The provider's answer for the channel: the full table, or the short list when the table is
// missing or its call failed. An empty table is an answer.
Value providerGuide(Session& session, const Context& context, std::string_view streamID) {
    const ValueMap channel{{"stream_id", std::string(streamID)}};
    try {
        Value table = session.request(context, "get_simple_data_table", channel);
        if (!Object(table)["epg_listings"].isNull()) return table;
    } catch (const ContextError&) {
        // Leaves at once, without trying the short list.
        throw;
    } catch (const Error&) {
    }
    ValueMap shortList = channel;
    shortList.emplace("limit", static_cast<long long>(kShortGuideLimit));
    return session.request(context, "get_short_epg", shortList);
}

}  // namespace

std::string decode(std::string_view text) {
    // Padded Base64 comes in groups of four characters, so a five-letter title is returned here
    // without being decoded.
    if (text.size() % 4 != 0) return std::string(text);
    auto bytes = Base64Decode(text);
    // Plain words can look like Base64: "News" decodes to the bytes 35 EC 2C, where EC is not
    // followed by a continuation byte, so the word is returned as it came.
    if (!bytes || !validUTF8(*bytes)) return std::string(text);
    return std::move(*bytes);
}

std::vector<Event> providerEvents(const Value& answer, const date::time_zone* tz, std::int64_t now) {
    std::vector<Event> events;
    const Value& listings = Object(answer)["epg_listings"];
    if (!listings.isList()) return events;
    for (const Value& element : listings.list()) {
        Event event = providerEvent(element, tz, now);
        // stamp gives 0 for a time it cannot read, so a missing start fails the first test and a
        // missing end the second.
        if (event.start > 0 && event.start < event.end) events.push_back(std::move(event));
    }
    // Stable, so programmes with the same start keep the provider's order.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    return events;
}

std::vector<Event> panelEvents(const Value& answer) {
    std::vector<Event> events;
    const Value& list = Object(answer)["events"];
    if (!list.isList()) return events;
    for (const Value& element : list.list()) {
        const Value& entry = Object(element);
        // Unlike providerEvent, this decodes no text and drops no entry; replay stays false and
        // genre empty.
        events.push_back(Event{.id = Text(entry["id"]),
                               .start = Num(entry["start"]),
                               .end = Num(entry["end"]),
                               .title = Text(entry["title"]),
                               .plot = Text(entry["synopsis"])});
    }
    return events;
}

std::shared_ptr<const std::vector<Event>> Session::Guide(const Context& context, std::string_view streamID,
                                                         bool refresh) {
    CheckID(streamID);
    // A guide fetched while the caches were emptied belongs to the old route: answered, not kept.
    std::uint64_t generation = 0;
    {
        // The generation and the cache are read under one lock, so the number matches the state
        // that was searched.
        std::shared_lock lock(mu);
        generation = cacheGeneration;
        // A refresh skips only the lookup; its result still replaces the stored list below.
        if (auto found = guide.find(streamID); !refresh && found != guide.end()) return found->second;
    }
    Value answer;
    try {
        answer = providerGuide(*this, context, streamID);
    } catch (const ContextError&) {
        throw;
    } catch (const Error&) {
        // This list is not cached, so the next call tries the provider again. An Error from the
        // panel reaches the caller here, whereas after an empty provider answer it is swallowed.
        return std::make_shared<const std::vector<Event>>(fallbackGuide(context, streamID));
    }
    const date::time_zone* tz;
    {
        std::shared_lock lock(mu);
        tz = zone(account);
    }
    std::vector<Event> events = providerEvents(answer, tz, Now());
    if (events.empty()) {
        // A provider with nothing for the channel: the panel's guide if it has one, else nothing.
        try {
            events = fallbackGuide(context, streamID);
        } catch (const ContextError&) {
            throw;
        } catch (const Error&) {
        }
    }
    auto list = std::make_shared<const std::vector<Event>>(std::move(events));
    std::unique_lock lock(mu);
    // If the generation was 3 at the lookup and is 4 now, the list is returned but not stored.
    // Assigning matters because a refresh, or another call for the same channel, may find an entry
    // already there. An empty list is stored too.
    if (generation == cacheGeneration) guide.insert_or_assign(std::string(streamID), list);
    return list;
}

std::vector<Event> Session::fallbackGuide(const Context& context, std::string_view streamID) {
    const vornex::Profile snapshot = Snapshot();
    std::optional<Media> channel = Find("live", streamID);
    // A channel found in neither list is still asked for, by its stream id with an empty name and
    // guide id.
    if (!channel) channel = Find("replay", streamID);
    const Value body{{"stream_id", std::string(streamID)},
                     {"name", channel ? channel->name : std::string()},
                     {"epg_channel_id", channel ? channel->epgChannelID : std::string()}};
    // The parameter hides the member function of the same name, hence `this->`. The scope has to
    // live until PanelCall returns, as the call uses its context.
    const SessionContext scope = this->context(context);
    return panelEvents(panel->PanelCall(scope.context, kPanelGuideRoute, body, snapshot.config.clientToken));
}

}  // namespace vornex
