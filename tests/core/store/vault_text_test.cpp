/*
 * Checks the direct writer of the vault's JSON text against two references: the general encoder,
 * whose text it must match exactly, and the parser, whose result the vault must equal after
 * writing. WriteVaultText changes the vault it is given, so expected texts are computed before the
 * call. Its readsBack flag says whether the vault now equals what its text reads back as; the last
 * tests cover documents where it must be false and values that make writing throw. The sample
 * vaults come from one filled vault that the tests enlarge or spoil.
 */
#include "core/store/vault_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

// Texts that every escape rule of the encoder meets, invalid UTF-8 apart.
const std::string kEscapes = std::string("q\"b\\s/ <a & b> \b\f\n\r\t \x01\x1f\x7f") + std::string(1, '\0') +
                             " \xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA caf\xC3\xA9 \xF0\x9F\x98\x80";

// The long plot places the escapes after 3000 plain characters, so they are also met deep inside a
// text.
Media media(const std::string& id) {
    return Media{.epgChannelID = "tf1.fr",
                 .id = id,
                 .name = "Film " + kEscapes,
                 .kind = "movie",
                 .categories = {"Action", "Policier"},
                 .cover = "http://img/" + id,
                 .extension = "mkv",
                 .year = "2021",
                 .rating = "7.5",
                 .archive = 3,
                 .added = -1700000000,
                 .cast = "A, B",
                 .plot = std::string(3000, 'p') + kEscapes,
                 .genre = "Drame"};
}

// Every member kind of the vault's records: texts with escapes, integers to both limits a double
// holds exactly, optional values present and absent, and free-form values of every kind, their
// numbers made by the core, kept as literal text or held as doubles.
Vault filledVault() {
    // These become the copy held by the family's first member, and differ from the account's own
    // preferences built next.
    Preferences member;
    member.favorites["movie:1"] = media("1");
    // 9007199254740992 is 2^53: up to this size, of either sign, a double holds each integer
    // exactly.
    member.resumes["movie:2"] =
        Resume{.position = 9007199254740992LL, .length = -9007199254740992LL, .at = 0};
    member.autoNext = false;

    Preferences prefs;
    prefs.bufferMS = 1500;
    prefs.reminders = {Value{{"at", 1700000000}, {"title", kEscapes}}, Value::Literal("1.50")};
    prefs.watched["movie:3"] = Value{{"done", true}, {"share", 0.25}, {"none", Value()}};
    prefs.watched["movie:4"] = Value(ValueList{Value(-0.0), Value(1e21), Value(1e-7), Value::Literal("1E5")});
    prefs.compatibility = true;
    prefs.autoNext = true;
    prefs.hidden["live:" + kEscapes] = true;
    prefs.hidden["live:2"] = false;
    prefs.folderOrder["movie"] = {"4", "2", kEscapes};
    prefs.favorites["movie:1"] = media("1");
    prefs.favorites["live:9"] = Media{.id = "9", .name = "Canal", .kind = "live"};
    prefs.recents = {media("5"), Media{}};
    prefs.lastChannel = media("9");
    prefs.resumes["movie:2"] = Resume{.position = 60000, .length = 90000, .at = 1700000000};
    prefs.pinHash = std::string(64, 'a');
    prefs.pinSalt = std::string(32, 'b');
    prefs.protectedSections["movie"] = true;
    prefs.inbox = std::string(64, 'c');
    prefs.wallpaper = "mur";
    // The baseline stores JSON as a plain text, so its quotes and backslashes are escaped again
    // when the vault is written.
    prefs.family =
        FamilyState{.active = std::string(32, '0'),
                    .members = {},
                    .clock = 42,
                    .revisions = {{"favorite:x:movie:1", 7}},
                    .baseline = {{"favorite:x:movie:1", "{\"id\":\"1\",\"name\":\"" + kEscapes + "\"}"}}};
    prefs.family->members[std::string(32, '0')] = FamilyMember{
        .id = std::string(32, '0'), .name = "Principal", .pinSalt = "", .pinHash = "", .prefs = member};
    // Has no preferences at all, which covers the absent optional beside the member above that has
    // them.
    prefs.family->members["m2"] =
        FamilyMember{.id = "m2", .name = "Léa", .pinSalt = "s", .pinHash = "h", .prefs = std::nullopt};

    Profile profile;
    profile.id = std::string(64, 'f');
    profile.activeURL = "http://a";
    profile.label = "Salon " + kEscapes;
    profile.username = "alice";
    profile.password = "p\"w";
    profile.config = Config{.serverID = "7",
                            .serverName = "Gamme Or",
                            .url = "http://a",
                            .fallbackURLs = {"http://b", "http://c"},
                            .userAgent = "VLC",
                            .customUserAgent = true,
                            .routeRevision = "3",
                            .clientToken = "t",
                            .maintenance = Value{{"active", false}, {"message", ""}}};
    profile.agent = "VLC/3";
    // These numbers are free-form, so the largest 64-bit integer does not spoil readsBack here,
    // whereas the same number in a record field does, as the last test shows.
    profile.info = Value{{"user_info", Value{{"exp_date", Value::Literal("1893456000")},
                                             {"auth", 1},
                                             {"max", std::numeric_limits<std::int64_t>::max()},
                                             {"nan", Value(std::nan(""))}}}};
    profile.prefs = prefs;

    Vault vault;
    vault.active = profile.id;
    // The default profile adds a record with all its fields left at their defaults.
    vault.profiles = {profile, Profile{}};
    vault.deviceCommands = {std::string(32, 'd')};
    return vault;
}

// The full way back, from text to value to records; it is the reference for what the writer leaves
// in the vault.
Vault readBack(const std::string& text) {
    return FromValue<Vault>(ParseJSON(text));
}

TEST(VaultText, IsTheEncoderTextOfTheRecords) {
    Vault withBadText = filledVault();
    // Neither byte forms a complete UTF-8 sequence: \xE9 is followed by a space and \xC3 ends the
    // text. The next line puts a bad byte in a map key as well.
    withBadText.profiles[0].label = "bad \xE9 \xC3";
    withBadText.profiles[0].prefs.hidden["live:\xFF"] = true;
    // Iterates over copies, since writing may change each vault.
    for (Vault vault : {Vault{}, filledVault(), withBadText}) {
        // Must come before the write, or the encoder would see the vault as already changed.
        const std::string expected = EncodeJSON(ToValue(vault));
        EXPECT_TRUE(WriteVaultText(vault).text == expected) << expected;
    }
}

TEST(VaultText, BringsTheVaultToWhatTheTextReadsBackAs) {
    Vault vault = filledVault();
    const VaultText written = WriteVaultText(vault);
    ASSERT_TRUE(written.readsBack);
    // Compared as values, which tell numbers made by the core, literal texts and doubles apart.
    EXPECT_EQ(ToValue(vault), ToValue(readBack(written.text)));
    // The number was made as an integer, but a parsed number is held as a double, so writing
    // converts it. In the same way NaN, which JSON cannot express, becomes null.
    EXPECT_EQ(vault.profiles[0].info["user_info"]["auth"].numberForm(), Value::NumberForm::Double);
    EXPECT_TRUE(vault.profiles[0].info["user_info"]["nan"].isNull());

    // A vault already as it reads back stays as it is.
    const Value brought = ToValue(vault);
    // Writing a second time must change nothing: the first call already brought the vault to its
    // final form.
    EXPECT_TRUE(WriteVaultText(vault).readsBack);
    EXPECT_EQ(ToValue(vault), brought);
}

// Large maps are written apart, several at once: the text and the vault come out the same.
TEST(VaultText, LargeMapsWrittenApartGiveTheSameTextAndVault) {
    // Fills five maps with 3000 entries each, in the account, the family state and a member's
    // copy.
    auto large = [] {
        Vault vault = filledVault();
        Preferences& prefs = vault.profiles[0].prefs;
        for (int i = 0; i < 3000; ++i) {
            const std::string key = "movie:" + std::to_string(i);
            prefs.favorites[key] = media(std::to_string(i));
            prefs.watched[key] = Value{{"at", i}, {"share", Value::Literal("0.50")}};
            prefs.family->baseline["resume:x:" + key] = "{\"at\":" + std::to_string(i) + "}";
            // The first member must be the one that has preferences: its ID of zeros sorts before
            // "m2", whose optional is empty and must not be dereferenced.
            prefs.family->members.begin()->second.prefs->resumes[key] = Resume{.position = i};
        }
        return vault;
    };
    Vault vault = large();
    const std::string expected = EncodeJSON(ToValue(vault));
    // Receives, for each map, the keys at which the writer cut it, for use by the next write.
    VaultTextCuts cuts;
    const VaultText written = WriteVaultText(vault, {}, &cuts);
    EXPECT_TRUE(written.text == expected);
    EXPECT_TRUE(written.readsBack);
    EXPECT_EQ(ToValue(vault), ToValue(readBack(written.text)));

    // Cut again where the last text was cut, after the maps changed, or at keys of other maps.
    ASSERT_FALSE(cuts.empty());
    // The changes hit the stored cuts from several sides: every seventh favourite goes, possibly a
    // cut key among them, "movie:20000" lands between "movie:2000" and "movie:2001", and "a" comes
    // before all the others.
    Preferences& prefs = vault.profiles[0].prefs;
    for (int i = 0; i < 3000; i += 7) prefs.favorites.erase("movie:" + std::to_string(i));
    prefs.favorites["movie:20000"] = media("20000");
    prefs.favorites["a"] = media("a");
    // The first round uses the cuts of the previous write. The second gets every map's keys merged
    // into one sorted list, so most maps are offered keys they may not hold; the text must not
    // depend on either.
    for (int round = 0; round < 2; ++round) {
        const std::string changed = EncodeJSON(ToValue(vault));
        EXPECT_TRUE(WriteVaultText(vault, {}, &cuts).text == changed);
        std::vector<std::string> everyKey;
        for (auto& [map, keys] : cuts) everyKey.insert(everyKey.end(), keys.begin(), keys.end());
        // Sorted again because joining the lists of several maps breaks the key order.
        std::ranges::sort(everyKey);
        for (auto& [map, keys] : cuts) keys = everyKey;
    }

    Vault spoiled = large();
    // One bad text in the middle of a large map must still clear the flag of the whole document.
    spoiled.profiles[0].prefs.favorites["movie:2999"].name = "x\xFF";
    EXPECT_FALSE(WriteVaultText(spoiled).readsBack);
    Vault unreadable = large();
    // 1e400 exceeds the largest double, about 1.8e308, so the literal cannot be read back as a
    // number and the write throws instead of clearing the flag.
    unreadable.profiles[0].prefs.watched["movie:1500"] = Value::Literal("1e400");
    EXPECT_THROW(WriteVaultText(unreadable), Error);
}

TEST(VaultText, OnlyAFullReadTellsSomeDocuments) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*spoil)(Vault&);
    };
    // Each case spoils one thing in a vault that otherwise reads back. For instance
    // 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, so the record field would come
    // back different.
    const Case cases[] = {
        {"record text not UTF-8", [](Vault& v) { v.profiles[0].username = "x\xFF"; }},
        {"record key not UTF-8", [](Vault& v) { v.profiles[0].prefs.hidden["\xC3"] = true; }},
        {"integer beyond a double",
         [](Vault& v) { v.profiles[0].prefs.resumes["movie:2"].position = 9007199254740993LL; }},
        {"integer at the limit", [](Vault& v) { v.profiles[0].prefs.bufferMS = INT64_MAX; }},
        {"free-form value too deep",
         [](Vault& v) {
             Value deep = Value::EmptyList();
             // Wraps the empty list 100 times, giving 101 nested lists.
             for (int i = 0; i < 100; ++i) deep = Value(ValueList{deep});
             v.profiles[0].info = deep;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vault vault = filledVault();
        c.spoil(vault);
        EXPECT_FALSE(WriteVaultText(vault).readsBack);
    }

    Vault unreadable = filledVault();
    // The same unreadable literal, this time as a profile's whole free-form value in a small
    // vault.
    unreadable.profiles[0].info = Value::Literal("1e400");
    EXPECT_THROW(WriteVaultText(unreadable), Error);
}

}  // namespace
}  // namespace vornex
