/*
 * Turns a channel object into programme listings for the two guide actions. programmesOf picks the
 * source, either the scenario's own entries or a schedule computed from the channel id, and sorts
 * it by start; listing then renders a programme with its titles and time stamps in the form the
 * channel asks for. Underscore keys on the channel steer the source, the titles, the stamp form
 * and the failure modes. Nothing is stored between calls, so the result depends on the channel,
 * the zone and `now`.
 */
#include "provider/guide.hpp"

#include <algorithm>
#include <array>

#include "provider/zone_time.hpp"
#include "stable_hash.hpp"

namespace vornex::fake {

namespace {

constexpr long long kDay = 86400;
constexpr long long kHour = 3600;
constexpr std::array<long long, 5> kLengths{60, 30, 90, 45, 75};  // minutes, cycled
const std::array<const char*, 12> kTitles{"Le Journal",          "Météo des régions",
                                          "Les Pieds sur terre", "Cuisine de saison",
                                          "Grand Reportage",     "Ciné-club",
                                          "Débat du soir",       "Documentaire : les Alpes",
                                          "Magazine des sports", "Jeu : Questions pour tous",
                                          "Série : Les Voisins", "Concert classique"};
const std::array<const char*, 8> kSportTitles{
    "Ligue 1 : Lyon – Marseille", "Tennis : tournoi de Paris", "Rugby : Top 14",
    "Le Grand Prix de F1",        "Journal des sports",        "Cyclisme : étape du jour",
    "Handball : championnat",     "Le Tour des stades"};

std::string channelId(const json::object& channel) {
    return textOf(member(channel, "stream_id"));
}

// A programme can be replayed once it has ended, if it began within the archive window counted
// back from now. The window is at least one day, as a zero or negative duration is raised to 1.
// With 3 days, a finished programme that started 71 hours ago qualifies and one that started 73
// hours ago does not.
bool archiveAllowed(const json::object& channel, const Programme& programme, long long now) {
    if (!truthy(member(channel, "tv_archive"))) return false;
    long long days = std::max(1LL, numberOf(member(channel, "tv_archive_duration"), 1));
    return programme.end <= now && programme.start >= now - days * kDay;
}

std::vector<Programme> scheduled(const json::object& channel, const std::string& zone, long long now) {
    // "at" counts minutes from the start of the current UTC hour and may be negative: at 10:25, an
    // "at" of -30 means 09:30. Such entries move along with the clock.
    long long currentHour = now / kHour * kHour;
    std::vector<Programme> programmes;
    for (const auto& value : arrayOf(member(channel, "_guide"))) {
        const json::object& entry = objectOf(value);
        Programme programme;
        if (entry.contains("at")) {
            programme.start = currentHour + numberOf(member(entry, "at")) * 60;
        } else {
            // A text that cannot be parsed gives 0, the epoch, so the entry stays in the list with
            // a very old time.
            programme.start =
                parseLocalTime(textOf(member(entry, "start")), "%Y-%m-%d %H:%M:%S", zone).value_or(0);
        }
        if (entry.contains("duration")) {
            programme.end = programme.start + numberOf(member(entry, "duration")) * 60;
        } else {
            programme.end =
                parseLocalTime(textOf(member(entry, "end")), "%Y-%m-%d %H:%M:%S", zone).value_or(0);
        }
        // Without an id the entry is numbered by its place in the scenario, from 1, before
        // programmesOf sorts by start.
        programme.id =
            entry.contains("id") ? textOf(member(entry, "id")) : std::to_string(programmes.size() + 1);
        programme.title = textOf(member(entry, "title"));
        programme.description = textOf(member(entry, "description"));
        // archiveAllowed reads start and end, so this has to come after both are set. An explicit
        // "has_archive" wins over the channel's archive window.
        programme.archive = entry.contains("has_archive") ? truthy(member(entry, "has_archive"))
                                                          : archiveAllowed(channel, programme, now);
        for (const char* key : {"category", "genre", "sport"}) {
            if (entry.contains(key)) programme.extra[key] = member(entry, key);
        }
        programmes.push_back(std::move(programme));
    }
    return programmes;
}

// Four days back (the longest archive generated) to three days ahead, anchored on whole days so
// every request sees the same schedule. "_guide_titles": "sport" gives sports titles.
std::vector<Programme> generated(const json::object& channel, long long now) {
    std::string id = channelId(channel);
    std::uint64_t bits = stableHash(id);
    long long start = (now / kDay - 4) * kDay;
    const bool sport = textOf(member(channel, "_guide_titles")) == "sport";
    std::vector<Programme> programmes;
    for (std::size_t n = 0; start < (now / kDay + 4) * kDay; ++n) {
        Programme programme;
        programme.start = start;
        // The hash decides where a channel enters the cycle of lengths: with bits % 5 = 2 they run
        // 90, 45, 75, 60, 30 minutes and then start over.
        programme.end = start + kLengths[(n + bits) % kLengths.size()] * 60;
        programme.id = std::to_string(start / 60) + id;
        // 5 shares no factor with 8, nor 7 with 12, so the steps go through the whole title list
        // before one comes back. Changing a list's size means checking its step again.
        programme.title = sport ? kSportTitles[(n * 5 + bits) % kSportTitles.size()]
                                : kTitles[(n * 7 + bits) % kTitles.size()];
        if (sport) programme.extra["category"] = "Sport";
        programme.description = "Programme de la chaîne " + textOf(member(channel, "name")) + ".";
        programme.archive = archiveAllowed(channel, programme, now);
        programmes.push_back(std::move(programme));
        // The next programme begins where this one ends, which leaves no gaps. The loop tests
        // starts alone, so the last programme may run past the final midnight.
        start = programmes.back().end;
    }
    return programmes;
}

// "seconds" (texts, the common form), "numbers", "milliseconds", or "text" (no stamps, only the
// local date texts).
void putTimes(json::object& listing, const Programme& programme, const std::string& form,
              const std::string& zone) {
    listing["start"] = localTimeText(programme.start, zone);
    listing["end"] = localTimeText(programme.end, zone);
    if (form == "text") return;
    if (form == "milliseconds") {
        listing["start_timestamp"] = programme.start * 1000;
        listing["stop_timestamp"] = programme.end * 1000;
    } else if (form == "numbers") {
        listing["start_timestamp"] = programme.start;
        listing["stop_timestamp"] = programme.end;
    } else {
        // A form not named above lands here, so "seconds" needs no test of its own.
        listing["start_timestamp"] = std::to_string(programme.start);
        listing["stop_timestamp"] = std::to_string(programme.end);
    }
}

json::object listing(const json::object& channel, const Programme& programme, const std::string& zone) {
    bool plain = truthy(member(channel, "_plain_titles"));
    json::object out{{"id", programme.id},
                     {"epg_id", programme.id},
                     {"title", plain ? programme.title : base64(programme.title)},
                     {"lang", "fr"}};
    putTimes(out, programme, textOf(member(channel, "_guide_times")), zone);
    out["description"] = plain ? programme.description : base64(programme.description);
    out["channel_id"] = member(channel, "epg_channel_id");
    // Written last, so an extra with the same key would replace a field set above.
    for (const auto& entry : programme.extra) out[entry.key()] = entry.value();
    return out;
}

std::string mode(const json::object& channel) {
    std::string value = textOf(member(channel, "_guide_mode"));
    return value.empty() ? "normal" : value;
}

}  // namespace

std::string base64(std::string_view bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 is unsigned and would wrap around for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes above 0x7F, as in a UTF-8 "é", from being sign-extended over the
        // other bytes where char is signed.
        unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    // One byte left gives two characters and "==", two bytes left give three and "=": "L" becomes
    // "TA==" and "Le" becomes "TGU=". Empty input matches neither case and gives an empty text.
    if (i + 1 == bytes.size()) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

bool guideFails(const json::object& channel) {
    return mode(channel) == "fail";
}

std::vector<Programme> programmesOf(const json::object& channel, const std::string& zone, long long now) {
    auto programmes = channel.contains("_guide") ? scheduled(channel, zone, now) : generated(channel, now);
    // A scenario may list its entries in any order, while shortEpg relies on ascending starts. The
    // stable sort keeps the scenario's order for equal starts.
    std::stable_sort(programmes.begin(), programmes.end(),
                     [](const Programme& a, const Programme& b) { return a.start < b.start; });
    return programmes;
}

json::object simpleDataTable(const json::object& channel, const std::string& zone, long long now) {
    std::string how = mode(channel);
    // These two modes leave the "epg_listings" key out altogether, "null" keeps it without an
    // array, and "empty" gives an array with no entries. "fail" is not handled here: the caller
    // must ask guideFails first.
    if (how == "missing" || how == "short_only") return {};
    if (how == "null") return {{"epg_listings", nullptr}};
    json::array listings;
    if (how != "empty") {
        for (const auto& programme : programmesOf(channel, zone, now)) {
            json::object entry = listing(channel, programme, zone);
            // The end is exclusive, so at the second where one programme gives way to the next,
            // the new one is playing.
            entry["now_playing"] = programme.start <= now && now < programme.end ? 1 : 0;
            entry["has_archive"] = programme.archive ? 1 : 0;
            listings.push_back(std::move(entry));
        }
    }
    return {{"epg_listings", std::move(listings)}};
}

json::object shortEpg(const json::object& channel, const std::string& zone, long long now, long long limit) {
    std::string how = mode(channel);
    // "short_only" and "null" are not tested here: they change the full table and leave the short
    // list normal.
    if (how == "missing") return {};
    json::array listings;
    if (how != "empty") {
        for (const auto& programme : programmesOf(channel, zone, now)) {
            // Finished programmes are skipped without counting towards the limit, so the list
            // opens with the one on air, if there is one. A limit of 0 gives an empty list.
            if (programme.end <= now) continue;
            if (static_cast<long long>(listings.size()) >= limit) break;
            listings.push_back(listing(channel, programme, zone));
        }
    }
    return {{"epg_listings", std::move(listings)}};
}

}  // namespace vornex::fake
