/*
 * Builds a channel's programme guide from the provider, with the panel as substitute.
 * Session::Guide looks in the cache, then asks providerGuide, whose answers pass through
 * providerEvents, providerEvent and NearestEvents; fallbackGuide sends the panel request and
 * panelEvents reads the reply. Guide holds the session's mutex mu only to read or store shared
 * state, not during requests, so it compares the cache generation before keeping a result.
 */
#include "core/provider/guide.hpp"

#include <algorithm>
#include <mutex>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/json_text.hpp"
#include "core/base/json_utf8.hpp"
#include "core/base/patterns.hpp"
#include "core/base/text.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kPanelGuideRoute = "/api/client/experience/epg";

bool validUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        // A length of 0 means no valid sequence starts here; any other length steps over the whole
        // character, so i stays on a boundary.
        const std::size_t length = json_utf8::sequenceLength(data + i, bytes.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string bounded(std::string_view text, std::size_t limit) {
    return std::string(CutUTF8(text, limit));
}

std::string boundedText(const Value& value, std::size_t limit) {
    return bounded(Text(value), limit);
}

Event providerEvent(const Value& element, const date::time_zone* tz, std::int64_t now) {
    const Value& listing = Object(element);
    Event event;
    event.start = stamp(listing, "start_timestamp", "start", tz);
    event.end = stamp(listing, "stop_timestamp", "end", tz);
    std::string id = boundedText(listing["id"], kGuideWordBytes);
    const std::string start = std::to_string(event.start);
    // The start is part of the id, so a provider id reused for another showing stays distinct: id
    // 42 at 1700000000 gives "42@1700000000", and an empty id gives "1700000000@1700000000".
    event.id = (id.empty() ? start : id) + "@" + start;
    // Decoded first, cut afterwards: a cut through the Base64 form could leave a length that
    // decode no longer accepts.
    event.title = bounded(decode(Text(listing["title"])), kGuideTitleBytes);
    event.plot = bounded(decode(Text(listing["description"])), kGuidePlotBytes);
    // Needs the provider's archive flag, a length of at most 24 hours and a programme already over
    // at `now`; the result is fixed here and does not change while the guide is cached.
    event.replay =
        Text(listing["has_archive"]) == "1" && event.end - event.start <= kCatchUpLongest && now >= event.end;
    // The separating spaces stay when a part is empty: a genre "Drama" alone gives " Drama ".
    event.genre = boundedText(listing["category"], kGuideWordBytes) + " " +
                  boundedText(listing["genre"], kGuideWordBytes) + " " +
                  boundedText(listing["sport"], kGuideWordBytes);
    return event;
}

// The entries nearest to `now`, gathered from an answer of any length in bounded memory.
class NearestEvents {
public:
    explicit NearestEvents(std::int64_t now) : now_(now) {}

    void add(Event event) {
        entries_.push_back({arrived_++, std::move(event)});
        // Trimming waits until 6,000 entries are held and then drops half, so one linear pass
        // serves 3,000 additions and memory stays bounded.
        if (entries_.size() >= 2 * kGuideMostEvents) keepNearest();
    }
    // Sorted by start; equal starts in the provider's order.
    std::vector<Event> take() {
        // Between trims up to 5,999 entries may be held, so the limit is applied once more before
        // sorting.
        keepNearest();
        std::ranges::sort(entries_, [](const Entry& a, const Entry& b) {
            return std::pair(a.event.start, a.arrived) < std::pair(b.event.start, b.arrived);
        });
        std::vector<Event> events;
        events.reserve(entries_.size());
        for (Entry& entry : entries_) events.push_back(std::move(entry.event));
        return events;
    }

private:
    struct Entry {
        std::size_t arrived;
        Event event;
    };
    // Seconds between now and the programme; 0 while it is on.
    std::int64_t distance(const Event& event) const {
        // With now at 1000, a programme from 1200 to 1500 is 200 away, one from 400 to 900 is 100
        // away, and one from 900 to 1100 is 0 away.
        return now_ < event.start ? event.start - now_ : (now_ > event.end ? now_ - event.end : 0);
    }
    void keepNearest() {
        if (entries_.size() <= kGuideMostEvents) return;
        const auto nearer = [this](const Entry& a, const Entry& b) {
            // Arrival order breaks ties, so which of two equally distant entries survives does not
            // depend on how nth_element arranges them.
            return std::pair(distance(a.event), a.arrived) < std::pair(distance(b.event), b.arrived);
        };
        // Puts the nearest 3,000 in front without ordering them, which is enough here because take
        // sorts by start afterwards.
        std::ranges::nth_element(entries_, entries_.begin() + kGuideMostEvents, nearer);
        entries_.erase(entries_.begin() + kGuideMostEvents, entries_.end());
    }

    const std::int64_t now_;
    std::size_t arrived_ = 0;
    std::vector<Entry> entries_;
};

void check(simdjson::error_code error) {
    if (error) throw Error("JSON invalide.");
}

// The guide of the channel as the provider sends it: the full table, or the short list when the
// table is missing or its call failed. An empty table is an answer.
std::vector<Event> providerGuide(Session& session, const Context& context, std::string_view streamID,
                                 const date::time_zone* tz, std::int64_t now) {
    const ValueMap channel{{"stream_id", std::string(streamID)}};
    try {
        // Stays unset when the answer has no listings, which leads to the short list; a set but
        // empty table is returned as it is.
        std::optional<std::vector<Event>> table;
        session.requestText(context, "get_simple_data_table", channel,
                            [&](const LargeText& text) { table = providerEvents(text.view(), tz, now); });
        if (table) return std::move(*table);
    } catch (const ContextError&) {
        // An ended context goes to the caller instead of starting the second request.
        throw;
    } catch (const Error&) {
    }
    ValueMap shortList = channel;
    shortList.emplace("limit", static_cast<long long>(kShortGuideLimit));
    std::vector<Event> events;
    session.requestText(context, "get_short_epg", shortList, [&](const LargeText& text) {
        events = providerEvents(text.view(), tz, now).value_or(std::vector<Event>{});
    });
    return events;
}

}  // namespace

std::string decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::string(text);
    auto bytes = Base64Decode(text);
    // Plain words can look like Base64: "News" decodes to the bytes 35 EC 2C, which are not UTF-8,
    // so the text is kept as written.
    if (!bytes || !validUTF8(*bytes)) return std::string(text);
    return std::move(*bytes);
}

std::optional<std::vector<Event>> providerEvents(std::string_view answer, const date::time_zone* tz,
                                                 std::int64_t now) {
    std::optional<std::vector<Event>> events;
    ReadJSONDocument(answer, [&](JSONDocument& document) {
        // An answer that is not an object has no table, as an empty object has none.
        simdjson::ondemand::object root;
        if (document.get_object().get(root) != simdjson::SUCCESS) return;
        JSONElement listings;
        const simdjson::error_code found = root.find_field_unordered("epg_listings").get(listings);
        if (found == simdjson::NO_SUCH_FIELD) return;
        check(found);
        bool null = false;
        check(listings.is_null().get(null));
        if (null) return;
        // From here the answer counts as having a table, so listings that are not an array give an
        // empty guide rather than nothing.
        events.emplace();
        simdjson::ondemand::array list;
        if (listings.get_array().get(list) != simdjson::SUCCESS) return;
        NearestEvents nearest(now);
        for (auto item : list) {
            JSONElement element;
            check(std::move(item).get(element));
            Event event = providerEvent(ElementValue(element), tz, now);
            // stamp gives 0 for an unreadable time, so the first test also drops entries whose
            // start could not be read.
            if (event.start > 0 && event.start < event.end) nearest.add(std::move(event));
        }
        *events = nearest.take();
    });
    return events;
}

std::vector<Event> panelEvents(const Value& answer) {
    std::vector<Event> events;
    const Value& list = Object(answer)["events"];
    if (!list.isList()) return events;
    for (const Value& element : list.list()) {
        const Value& entry = Object(element);
        // Nothing is decoded, filtered or sorted here; replay stays false and genre empty.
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
    const date::time_zone* tz;
    {
        std::shared_lock lock(mu);
        // Generation, cached guide and zone are read under one lock, so they belong to the same
        // state of the session.
        generation = cacheGeneration;
        if (auto found = guide.find(streamID); !refresh && found) return found;
        tz = zone(account);
    }
    std::vector<Event> events;
    try {
        events = providerGuide(*this, context, streamID, tz, Now());
    } catch (const ContextError&) {
        throw;
    } catch (const Error&) {
        // Returned without being stored, so the next call asks the provider again. An error from
        // the panel reaches the caller here, unlike after an empty provider answer.
        return std::make_shared<const std::vector<Event>>(fallbackGuide(context, streamID));
    }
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
    // Cached even when empty, so a channel without programmes is not requested again until a
    // refresh, an eviction or a clearing.
    if (generation == cacheGeneration) guide.store(std::string(streamID), list);
    return list;
}

std::vector<Event> Session::fallbackGuide(const Context& context, std::string_view streamID) {
    const vornex::Profile snapshot = Snapshot();
    // A channel found in neither list is still asked for, by its stream id with an empty name and
    // guide id.
    std::optional<Media> channel = Find("live", streamID);
    if (!channel) channel = Find("replay", streamID);
    const Value body{{"stream_id", std::string(streamID)},
                     {"name", channel ? channel->name : std::string()},
                     {"epg_channel_id", channel ? channel->epgChannelID : std::string()}};
    const SessionContext scope = this->context(context);
    return panelEvents(panel->PanelCall(scope.context, kPanelGuideRoute, body, snapshot.config.clientToken));
}

}  // namespace vornex
