// The day's programmes of the account's French and Belgian channels, four guides fetched at a time.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/app/methods.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/catalog/day_programme_rules.hpp"
#include "core/catalog/variants.hpp"
#include "core/provider/guide.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {
namespace {

constexpr std::size_t kGuideFetches = 4;

struct Channel {
    std::size_t index;  // in the live list
    std::string id;
    std::string name;
    std::string country;
};

struct DayFilter {
    // Starts whose date in the server's zone is the asked one.
    std::optional<std::pair<std::int64_t, std::int64_t>> day;
    std::string query;  // normalised
    bool sports = false;
};

TextMap<std::string> folderCountries(const ValueList& folders) {
    TextMap<std::string> countries;
    for (const Value& folder : folders) {
        std::string found = country(Text(folder["name"]));
        if (!found.empty()) countries.insert_or_assign(Text(folder["id"]), std::move(found));
    }
    return countries;
}

// The channels whose guides are wanted, in list order: none in a hidden folder, each with the
// country of its name replaced by that of its last folder that has one.
std::vector<Channel> channelsOfCountry(const CatalogList& list, const TextMap<std::string>& folderCountry,
                                       const Preferences& prefs, std::string_view wanted) {
    std::vector<Channel> channels;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CatalogEntry& entry = list.entry(i);
        bool hidden = false;
        std::string found = country(list.text(entry.name));
        for (std::uint32_t n = 0; n < entry.categoryCount && !hidden; ++n) {
            const std::string_view folder = list.category(entry, n);
            hidden = FolderHidden(prefs, "live", folder);
            if (auto known = folderCountry.find(folder); known != folderCountry.end()) found = known->second;
        }
        if (hidden || found.empty() || (!wanted.empty() && wanted != found)) continue;
        channels.push_back(
            {i, std::string(list.text(entry.id)), std::string(list.text(entry.name)), std::move(found)});
    }
    return channels;
}

bool retained(const Event& event, const Channel& channel, const DayFilter& filter) {
    if (event.start < filter.day->first || event.start >= filter.day->second) return false;
    if (!filter.query.empty() &&
        norm(event.title + " " + channel.name).find(filter.query) == std::string::npos)
        return false;
    return !filter.sports || isSport(event.title + " " + event.genre + " " + channel.name);
}

// The retained programmes of every channel, by channel. At most kGuideFetches guides are fetched
// at once; a channel whose guide fails has none.
std::vector<std::vector<Event>> programmesOf(const Context& context, Session& session,
                                             const std::vector<Channel>& channels, const DayFilter& filter) {
    std::vector<std::vector<Event>> found(channels.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr unexpected;
    std::mutex unexpectedMu;  // guards `unexpected`, held only to keep the first one
    auto work = [&] {
        for (std::size_t i = next++; i < channels.size(); i = next++) {
            try {
                const auto events = session.Guide(context, channels[i].id, false);
                for (const Event& event : *events)
                    if (retained(event, channels[i], filter)) found[i].push_back(event);
            } catch (const Error&) {
            } catch (...) {
                std::lock_guard lock(unexpectedMu);
                if (!unexpected) unexpected = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t n = 0; n < std::min(kGuideFetches, channels.size()); ++n) workers.emplace_back(work);
    }
    if (unexpected) std::rethrow_exception(unexpected);
    return found;
}

std::string todayHere() {
    return localDate(Now(), localZone());
}

}  // namespace

Value programs(Services& app, const Context& context, const Value& args) {
    guard(app, "live");
    const OpenAccount open = app.accounts.Open();
    std::string day = Text(args["date"]);
    if (day.empty()) day = todayHere();
    DayFilter filter;
    filter.day = localDay(day, zone(open.profile));
    if (!filter.day) return Value::EmptyList();  // no programme starts on a day that does not exist
    const auto folders = open.session->Folders(context, "live", false);
    const auto list = open.session->Catalog(context, "live", "all", false);

    filter.query = norm(Text(args["query"]));
    filter.sports = Flag(args["sports"]);

    const std::vector<Channel> channels =
        channelsOfCountry(*list, folderCountries(*folders), open.profile.prefs, Text(args["country"]));
    const auto programmes = programmesOf(context, *open.session, channels, filter);
    context.Check();  // an abandoned request gets its cancellation, not a partial day

    // Rows in list order before the stable sort, so that equal starts keep the channels' order.
    struct Row {
        std::size_t channel;
        const Event* event;
    };
    std::vector<Row> rows;
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (const Event& event : programmes[c]) rows.push_back({c, &event});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.event->start < b.event->start; });

    std::vector<std::optional<Value>> channelObjects(channels.size());
    ValueList out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        std::optional<Value>& object = channelObjects[row.channel];
        if (!object) object = mediaDTO(open, list->media(channels[row.channel].index));
        ValueMap fields;  // built in place: an object literal would copy the channel twice
        fields.emplace("channel", *object);
        fields.emplace("country", channels[row.channel].country);
        fields.emplace("event", ToValue(*row.event));
        out.emplace_back(std::move(fields));
    }
    return Value(std::move(out));
}

}  // namespace vornex::methods
