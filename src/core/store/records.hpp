/*
 * Defines the vault document as plain structs, each stored one paired with a Fields table that
 * gives its JSON names. A Vault holds profiles, a profile holds its preferences, and these may
 * hold a family whose members have preferences again. The tables are the disk format: a C++ member
 * can be renamed freely, but a changed JSON name no longer matches documents already saved. Maps
 * are sorted by key, which the prefix scan in EachOfKind relies on.
 */
#pragma once
// The saved accounts and every per-account preference, as stored in the vault document.
// Keys marked Omit::WhenEmpty disappear from the JSON when false, zero, empty or absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/json.hpp"
#include "core/base/record.hpp"

namespace vornex {

// std::less<> lets find, contains and lower_bound take a string_view without building a
// std::string.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

// Calls `visit(id, value)` for each entry of a map keyed kind + ":" + id whose kind is `kind`.
template <class T, class Visit>
void EachOfKind(const TextMap<T>& map, std::string_view kind, const Visit& visit) {
    // Keys with the same prefix are neighbours in the sorted map. With "live:12", "live:7" and
    // "movie:3", kind "live" visits "12", then "7", and stops at "movie:3". The colon keeps a kind
    // from matching a longer one that starts alike. The ids passed on are views of the map's keys,
    // so `visit` must not erase the entry it is given.
    const std::string prefix = std::string(kind) + ":";
    for (auto entry = map.lower_bound(prefix); entry != map.end() && entry->first.starts_with(prefix);
         ++entry)
        visit(std::string_view(entry->first).substr(prefix.size()), entry->second);
}

// An item kept in favourites, recents and the last channel.
struct Media {
    std::string epgChannelID;
    std::string id;
    std::string name;
    std::string kind;  // favourites file a replay item under "live"
    std::vector<std::string> categories;
    std::string cover;
    std::string extension;
    std::string year;
    std::string rating;
    std::int64_t archive = 0;
    std::int64_t added = 0;
    std::string cast;
    std::string plot;
    std::string genre;
};

// The units differ: 90 seconds into a 90-minute film is position 90000 and length 5400000, while
// `at` counts seconds.
struct Resume {
    std::int64_t position = 0;  // ms
    std::int64_t length = 0;    // ms
    std::int64_t at = 0;        // Unix seconds when saved
};

// Declared ahead to break a cycle: preferences contain a family state, whose members contain
// preferences.
struct FamilyMember;

struct FamilyState {
    // Key in `members` of the member whose preferences are the account's working ones; family()
    // fills it in when empty.
    std::string active;
    TextMap<FamilyMember> members;
    // Taken from the server's last merged answer.
    std::int64_t clock = 0;
    // By record key, the revision last received; sent back as the base of the next change to that
    // record.
    TextMap<std::int64_t> revisions;
    // By record key, the canonical text last received. "null" marks a record the server reported
    // as deleted, which differs from a key never received.
    TextMap<std::string> baseline;
};

struct Preferences {
    // Present only at the top level; family() takes it out before it copies the preferences into a
    // member.
    std::optional<FamilyState> family;
    std::int64_t bufferMS = 0;  // 0: the panel's setting applies
    std::vector<Value> reminders;
    TextMap<Value> watched;
    bool compatibility = false;
    std::optional<bool> autoNext;  // absent means true
    // An entry set to false counts as visible, just like a missing one.
    TextMap<bool> hidden;          // kind + ":" + folder id
    TextMap<std::vector<std::string>> folderOrder;
    TextMap<Media> favorites;  // kind + ":" + item id
    std::vector<Media> recents;
    std::optional<Media> lastChannel;
    TextMap<Resume> resumes;  // kind + ":" + item id
    std::string pinHash;
    std::string pinSalt;
    TextMap<bool> protectedSections;
    // Filled by Save when empty, and kept when the account is saved again.
    std::string inbox;  // support client key, 64 hex
    std::string wallpaper;
};

// Whether the user hid the folder `folder` of `kind`.
inline bool FolderHidden(const Preferences& prefs, std::string_view kind, std::string_view folder) {
    const auto hidden = prefs.hidden.find(std::string(kind) + ":" + std::string(folder));
    return hidden != prefs.hidden.end() && hidden->second;
}

// A family profile; its preferences never carry a family of their own.
struct FamilyMember {
    std::string id;
    std::string name;
    std::string pinSalt;
    // Empty means no PIN: FamilyPinMatches then accepts any input.
    std::string pinHash;
    // For the active member this is a copy that lags behind the working preferences until family()
    // refreshes it.
    std::optional<Preferences> prefs;  // null when none
};

// A server range's connection configuration as the panel sends it.
struct Config {
    std::string serverID;
    std::string serverName;
    std::string url;
    std::vector<std::string> fallbackURLs;
    std::string userAgent;
    bool customUserAgent = false;
    std::string routeRevision;
    std::string clientToken;
    Value maintenance;
};

// One saved account.
struct Profile {
    std::string id;  // Hash(server id + "\0" + trimmed user name)
    std::string activeURL;
    // With `prefs`, the part that belongs to the user: both survive when Save or Refresh brings a
    // new copy of the account.
    std::string label;
    std::string username;
    std::string password;
    Config config;
    std::string agent;
    Value info;  // the provider's authentication answer as received
    Preferences prefs;
};

struct Vault {
    // OpenBook refuses a document with any other number, so raising it requires a conversion of
    // files already saved.
    static constexpr std::int64_t currentSchema = 1;
    std::int64_t schema = currentSchema;
    // Id of the selected profile; empty when signed out. Remove clears it along with the profile
    // it names.
    std::string active;
    std::vector<Profile> profiles;
    std::vector<std::string> deviceCommands;  // applied remote command ids, oldest first
};

// This is the vault's form of an item. The synchronisation record is built separately in
// favoriteRecord and uses other names, such as "image" for the cover.
template <>
struct Fields<Media> {
    static constexpr auto list = std::tuple{
        Field{"epg_channel_id", &Media::epgChannelID, Omit::WhenEmpty},
        Field{"id", &Media::id},
        Field{"name", &Media::name},
        Field{"kind", &Media::kind},
        Field{"categories", &Media::categories},
        Field{"cover", &Media::cover, Omit::WhenEmpty},
        Field{"extension", &Media::extension, Omit::WhenEmpty},
        Field{"year", &Media::year, Omit::WhenEmpty},
        Field{"rating", &Media::rating, Omit::WhenEmpty},
        Field{"archive", &Media::archive, Omit::WhenEmpty},
        Field{"added", &Media::added, Omit::WhenEmpty},
        Field{"cast", &Media::cast, Omit::WhenEmpty},
        Field{"plot", &Media::plot, Omit::WhenEmpty},
        Field{"genre", &Media::genre, Omit::WhenEmpty},
    };
};

// No field is omitted, so a position of 0 is written out too.
template <>
struct Fields<Resume> {
    static constexpr auto list = std::tuple{
        Field{"position", &Resume::position},
        Field{"length", &Resume::length},
        Field{"at", &Resume::at},
    };
};

// The salt and hash are left out for a member without PIN and read back as empty strings, the same
// state.
template <>
struct Fields<FamilyMember> {
    static constexpr auto list = std::tuple{
        Field{"id", &FamilyMember::id},
        Field{"name", &FamilyMember::name},
        Field{"pin_salt", &FamilyMember::pinSalt, Omit::WhenEmpty},
        Field{"pin_hash", &FamilyMember::pinHash, Omit::WhenEmpty},
        Field{"prefs", &FamilyMember::prefs},
    };
};

// Revisions and baseline are saved with the members, so after a restart only records that really
// differ are proposed.
template <>
struct Fields<FamilyState> {
    static constexpr auto list = std::tuple{
        Field{"active", &FamilyState::active},     Field{"members", &FamilyState::members},
        Field{"clock", &FamilyState::clock},       Field{"revisions", &FamilyState::revisions},
        Field{"baseline", &FamilyState::baseline},
    };
};

// An omitted key leaves the struct's default on reading, so a default that is not the empty value
// must not be combined with Omit::WhenEmpty. Family members use this table as well.
template <>
struct Fields<Preferences> {
    static constexpr auto list = std::tuple{
        Field{"family", &Preferences::family, Omit::WhenEmpty},
        Field{"buffer_ms", &Preferences::bufferMS, Omit::WhenEmpty},
        Field{"reminders", &Preferences::reminders, Omit::WhenEmpty},
        Field{"watched", &Preferences::watched, Omit::WhenEmpty},
        Field{"compatibility", &Preferences::compatibility},
        Field{"auto_next", &Preferences::autoNext, Omit::WhenEmpty},
        Field{"hidden", &Preferences::hidden, Omit::WhenEmpty},
        Field{"folder_order", &Preferences::folderOrder, Omit::WhenEmpty},
        Field{"favorites", &Preferences::favorites, Omit::WhenEmpty},
        Field{"recents", &Preferences::recents, Omit::WhenEmpty},
        Field{"last_channel", &Preferences::lastChannel, Omit::WhenEmpty},
        Field{"resumes", &Preferences::resumes, Omit::WhenEmpty},
        Field{"pin_hash", &Preferences::pinHash, Omit::WhenEmpty},
        Field{"pin_salt", &Preferences::pinSalt, Omit::WhenEmpty},
        Field{"protected", &Preferences::protectedSections, Omit::WhenEmpty},
        Field{"inbox", &Preferences::inbox, Omit::WhenEmpty},
        Field{"wallpaper", &Preferences::wallpaper, Omit::WhenEmpty},
    };
};

template <>
struct Fields<Config> {
    static constexpr auto list = std::tuple{
        Field{"server_id", &Config::serverID},
        Field{"server_name", &Config::serverName},
        Field{"url", &Config::url},
        Field{"fallback_urls", &Config::fallbackURLs, Omit::WhenEmpty},
        Field{"user_agent", &Config::userAgent},
        Field{"custom_user_agent", &Config::customUserAgent},
        Field{"route_revision", &Config::routeRevision},
        Field{"client_token", &Config::clientToken},
        Field{"maintenance", &Config::maintenance},
    };
};

// `info` is a free-form Value stored as received; Book::Change parses the written text again so
// that such values look the same before and after a restart.
template <>
struct Fields<Profile> {
    static constexpr auto list = std::tuple{
        Field{"id", &Profile::id},
        Field{"active_url", &Profile::activeURL, Omit::WhenEmpty},
        Field{"label", &Profile::label, Omit::WhenEmpty},
        Field{"username", &Profile::username},
        Field{"password", &Profile::password},
        Field{"config", &Profile::config},
        Field{"agent", &Profile::agent},
        Field{"info", &Profile::info},
        Field{"prefs", &Profile::prefs},
    };
};

// The schema is written even though it has a default, since decodeDocument checks it on every
// opening.
template <>
struct Fields<Vault> {
    static constexpr auto list = std::tuple{
        Field{"schema", &Vault::schema},
        Field{"active", &Vault::active},
        Field{"profiles", &Vault::profiles},
        Field{"device_commands", &Vault::deviceCommands, Omit::WhenEmpty},
    };
};

}  // namespace vornex
