// The family state, its records and the merge of the server's answers.
#include "core/store/family_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/crypto.hpp"
#include "core/base/record.hpp"
#include "core/store/family.hpp"

namespace vornex {
namespace {

const std::string kChild(32, 'c');

// The rating is filled in although a favourite record does not carry it, which lets the round trip
// below show what is lost.
Media film(const std::string& id) {
    return Media{.id = id, .name = "Film " + id, .kind = "movie", .cover = "http://img/" + id, .rating = "7"};
}

// An account whose working preferences hold one favourite and one resume point of the principal.
Preferences account() {
    Preferences prefs;
    prefs.favorites["movie:1"] = film("1");
    prefs.resumes["movie:1"] = Resume{.position = 5000, .length = 90000, .at = 1700000000};
    return prefs;
}

// Builds one record as the server sends it; a null value stands for a deleted entry.
Value record(const std::string& key, const Value& value, long long revision = 1) {
    return Value{{"key", key}, {"revision", revision}, {"value", value}};
}

Value answer(ValueList records, long long clock = 10) {
    return Value{{"records", std::move(records)}, {"clock", clock}};
}

// Merges as a run does: the snapshot is the state before the exchange.
void merge(Preferences& prefs, const Value& reply, const SyncTexts& snapshot) {
    MergeSyncAnswer(prefs, reply, snapshot);
}
// Takes a copy, so nothing familyRecords does to its argument reaches the caller's preferences.
SyncTexts snapshotOf(Preferences prefs) {
    return CanonicalTexts(familyRecords(prefs));
}

TEST(FamilyState, AbsentStateIsThePrincipalAlone) {
    Preferences prefs = account();
    // Listing works before any family state exists: the account has only its working preferences
    // here.
    const Value list = FamilyList(prefs);
    EXPECT_EQ(Text(list["active"]), kPrincipalMemberID);
    ASSERT_EQ(list["members"].size(), 1u);
    EXPECT_EQ(list["members"][0], (Value{{"id", kPrincipalMemberID}, {"name", "Principal"}, {"pin", false}}));

    // This call creates the state and fills the principal's copy from the working preferences. The
    // copy carries no family of its own, so states do not nest.
    FamilyState& state = family(prefs);
    ASSERT_TRUE(state.members.at(kPrincipalMemberID).prefs);
    const Preferences& copy = *state.members.at(kPrincipalMemberID).prefs;
    EXPECT_FALSE(copy.family);
    EXPECT_EQ(copy.favorites.size(), 1u);
}

// The active member's copy is refreshed in place: whatever it held before, it equals the working
// preferences afterwards.
TEST(FamilyState, ActiveMemberCopyBecomesTheWorkingPreferences) {
    Preferences prefs = account();
    // Set before the first call to family, so the copy receives it too; erasing it from the
    // working side later shows that removals are carried over.
    prefs.resumes["movie:0"] = Resume{.position = 1};
    // The copy and the working preferences are then made to differ in every direction: entries
    // only one side holds, a renamed item, another list and a changed flag.
    Preferences& copy = *family(prefs).members.at(kPrincipalMemberID).prefs;
    copy.favorites["movie:9"] = film("9");  // held by the copy only
    copy.resumes.erase("movie:1");
    copy.recents = {film("3")};
    prefs.favorites["movie:1"].name = "Renommé";
    prefs.favorites["movie:5"] = film("5");
    prefs.resumes.erase("movie:0");
    prefs.autoNext = false;

    family(prefs);
    // The copy holds no family, so it is dropped from the working side before the two are
    // compared.
    Preferences working = prefs;
    working.family.reset();
    EXPECT_EQ(ToValue(*prefs.family->members.at(kPrincipalMemberID).prefs), ToValue(working));
}

TEST(FamilyState, UnknownActiveMemberIsAddedAsPrincipal) {
    Preferences prefs;
    // The new state names an active member but has no members, so family has to add the missing
    // one.
    prefs.family.emplace().active = kChild;
    family(prefs);
    EXPECT_EQ(prefs.family->members.at(kChild).name, "Principal");
}

TEST(FamilyState, SelectSwapsTheWorkingPreferences) {
    Preferences prefs = account();
    // The child starts with empty preferences. Selecting it must put the principal's favourite
    // away in the principal's copy, and selecting the principal again must bring it back.
    family(prefs).members[kChild] = FamilyMember{.id = kChild, .name = "Léa", .prefs = Preferences{}};
    SelectFamilyMember(prefs, kChild);
    EXPECT_TRUE(prefs.favorites.empty());
    EXPECT_EQ(prefs.family->active, kChild);
    SelectFamilyMember(prefs, kPrincipalMemberID);
    EXPECT_EQ(prefs.favorites.count("movie:1"), 1u);
}

// The literal is split because "\01234" would be read as the octal escape \012 followed by "34".
// The length 9 (4 + 1 + 4) is given because the string would otherwise end at the NUL.
TEST(FamilyState, PinHashIsSaltNulDigits) {
    // SHA-256 of "salt\0" + "1234", as the other clients of the account compute it.
    EXPECT_EQ(FamilyPinHash("salt", "1234"), Hash(std::string("salt\0"
                                                              "1234",
                                                              9)));
    FamilyMember member{.pinSalt = "s", .pinHash = FamilyPinHash("s", "0000")};
    EXPECT_TRUE(FamilyPinMatches(member, "0000"));
    EXPECT_FALSE(FamilyPinMatches(member, "0001"));
    // A member without a PIN hash accepts whatever is typed.
    EXPECT_TRUE(FamilyPinMatches(FamilyMember{}, "anything"));
}

TEST(FamilyRecords, EveryMemberAndEntryIsARecord) {
    Preferences prefs = account();
    prefs.watched["movie:2"] = Value{{"seen", true}};
    // Without preferences, the child contributes its family record and no entry records.
    family(prefs).members[kChild] = FamilyMember{.id = kChild, .name = "Léa"};  // no preferences
    const SyncRecords records = familyRecords(prefs);
    std::vector<std::string> keys;
    for (const auto& [key, value] : records) keys.push_back(key);
    const std::string principal = kPrincipalMemberID;
    // The comparison covers the order as well: the keys come out with family first, then favorite,
    // resume and watched.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "family:" + principal, "family:" + kChild, "favorite:" + principal + ":movie:1",
                        "resume:" + principal + ":movie:1", "watched:" + principal + ":movie:2"}));
    EXPECT_EQ(jsonText(records.at("family:" + kChild)),
              R"({"id":"cccccccccccccccccccccccccccccccc","name":"Léa","pin_hash":"","pin_salt":""})");
    EXPECT_EQ(
        jsonText(records.at("favorite:" + principal + ":movie:1")),
        R"({"archive":0,"cast":"","categories":[],"extension":"","genre":"","id":"1","image":"http://img/1","kind":"movie","name":"Film 1","plot":"","year":""})");
    EXPECT_EQ(jsonText(records.at("resume:" + principal + ":movie:1")),
              R"({"at":1700000000,"length":90000,"position":5000})");

    // The favourite record reads back into the same item, less what it does not carry.
    Media back;
    syncMedia(records.at("favorite:" + principal + ":movie:1"), back);
    Media expected = film("1");
    // The record has no rating field, so "7" cannot come back and is cleared from the expected
    // item.
    expected.rating.clear();
    EXPECT_EQ(ToValue(back), ToValue(expected));
}

TEST(FamilyRecords, ChangesAreWhatDiffersFromTheBaseline) {
    Preferences prefs = account();
    const std::string favorite = "favorite:" + kPrincipalMemberID + ":movie:1";
    // Receiving the favourite exactly as it is held, at revision 7, makes it the baseline: it is
    // no longer pending until it is changed or removed.
    merge(prefs, answer({record(favorite, familyRecords(prefs).at(favorite), 7)}), snapshotOf(prefs));
    prefs.favorites.clear();

    const SyncRecords records = familyRecords(prefs);
    // Three changes are due: the principal's family record, the resume point and the removed
    // favourite.
    std::vector<SyncChange> changes = PendingChanges(records, CanonicalTexts(records), *prefs.family);
    // The family and resume records were never received; the favourite is now deleted.
    ASSERT_EQ(changes.size(), 3u);
    // A deletion has no record left to find locally; it shows as a baseline entry without a
    // counterpart. It is sent as null, based on the last revision received, 7.
    auto deleted = std::ranges::find(changes, favorite, &SyncChange::key);
    ASSERT_NE(deleted, changes.end());
    EXPECT_TRUE(deleted->value.isNull());
    EXPECT_EQ(deleted->base, 7);

    // Once the server confirms the deletion, nothing remains to send for it.
    merge(prefs, answer({record(favorite, nullptr, 8)}), snapshotOf(prefs));
    // The baseline of the favourite is now the text of null and no local record exists, so the two
    // sides agree.
    const SyncRecords after = familyRecords(prefs);
    changes = PendingChanges(after, CanonicalTexts(after), *prefs.family);
    EXPECT_EQ(std::ranges::count(changes, favorite, &SyncChange::key), 0);
}

TEST(FamilyMerge, RecordsAreAppliedByTheRules) {
    const std::string child = kChild;
    const Value childRecord{{"id", child}, {"name", "Léa"}, {"pin_hash", "h"}, {"pin_salt", "s"}};
    const Value resume{{"position", 1}, {"length", 2}, {"at", 3}};
    // The last field is checked only when the child is expected to exist.
    struct Case {
        const char* name;
        ValueList records;
        bool childExists;
        bool childResume;
    };
    // Records are applied in the order they are sent. The same two records give the child its
    // resume point when the member comes first, but lose it when the resume point comes first, as
    // its owner is still unknown then.
    const Case cases[] = {
        {"member first, then its record",
         {record("family:" + child, childRecord), record("resume:" + child + ":movie:9", resume)},
         true,
         true},
        {"record before its member",
         {record("resume:" + child + ":movie:9", resume), record("family:" + child, childRecord)},
         true,
         false},
        {"record of an unknown member", {record("resume:" + child + ":movie:9", resume)}, false, false},
        {"null member record", {record("family:" + child, nullptr)}, false, false},
        {"empty member record", {record("family:" + child, Value::EmptyMap())}, false, false},
        {"keys without parts", {record("family", childRecord), record("", childRecord)}, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Preferences prefs = account();
        merge(prefs, answer(test.records), snapshotOf(prefs));
        const FamilyState& state = *prefs.family;
        auto member = state.members.find(child);
        // An assertion rather than an expectation, because the checks below dereference the
        // iterator when the child should exist.
        ASSERT_EQ(member != state.members.end(), test.childExists);
        if (test.childExists) {
            EXPECT_EQ(member->second.name, "Léa");
            EXPECT_EQ(member->second.pinHash, "h");
            EXPECT_EQ(member->second.prefs->resumes.contains("movie:9"), test.childResume);
        }
        // Applied or not, every record moves its revision and baseline.
        for (const Value& sent : test.records) {
            // The revision is 1, the default of the record helper. This holds for ignored records
            // too, including the one with an empty key; a null value leaves the text of null as
            // baseline.
            EXPECT_EQ(state.revisions.at(Text(sent["key"])), 1);
            EXPECT_EQ(state.baseline.at(Text(sent["key"])), jsonText(sent["value"]));
        }
        EXPECT_EQ(state.clock, 10);
    }
}

TEST(FamilyMerge, NullMemberRecordKeepsAnExistingMember) {
    // A null record neither creates a member, as the table above shows, nor removes one that is
    // already there.
    Preferences prefs = account();
    family(prefs).members[kChild] = FamilyMember{.id = kChild, .name = "Léa", .prefs = Preferences{}};
    merge(prefs, answer({record("family:" + kChild, nullptr)}), snapshotOf(prefs));
    EXPECT_TRUE(prefs.family->members.contains(kChild));
}

TEST(FamilyMerge, ActiveMemberRecordsReachTheWorkingPreferences) {
    Preferences prefs = account();
    family(prefs);
    // The member's copy does not have this change yet. The merge must keep it in the working
    // preferences and bring it into the copy, which the last comparison checks.
    prefs.hidden["live:1"] = true;  // changed since the family was last read
    const std::string prefix = "favorite:" + kPrincipalMemberID + ":";
    // The category 3 is a number on purpose: it is read as the text "3" rather than dropped.
    Value favorite{{"id", "2"}, {"kind", "movie"}, {"name", "Deux"}, {"categories", ValueList{"A", 3}}};
    merge(prefs,
          answer({record(prefix + "movie:2", favorite), record(prefix + "movie:1", nullptr),
                  record("watched:" + kPrincipalMemberID + ":movie:2", Value{{"n", 1}})}),
          snapshotOf(prefs));
    // One favourite remains because the null record removed movie:1 while the other record added
    // movie:2.
    ASSERT_EQ(prefs.favorites.size(), 1u);
    EXPECT_EQ(prefs.favorites.at("movie:2").categories, (std::vector<std::string>{"A", "3"}));
    EXPECT_EQ(prefs.watched.at("movie:2"), (Value{{"n", 1}}));
    // The member's copy is the working preferences without the family, record for record.
    Preferences working = prefs;
    working.family.reset();
    EXPECT_EQ(ToValue(*prefs.family->members.at(kPrincipalMemberID).prefs), ToValue(working));
}

TEST(FamilyMerge, LocalEditDuringTheExchangeWins) {
    Preferences prefs = account();
    // Taken before the edit, with the position at 5000. At merge time the local record reads
    // 60000, and this difference from the snapshot is what shows the edit made in between.
    const SyncTexts snapshot = snapshotOf(prefs);
    const std::string key = "resume:" + kPrincipalMemberID + ":movie:1";
    prefs.resumes["movie:1"].position = 60000;  // saved while the request was on its way
    merge(prefs, answer({record(key, Value{{"position", 1}, {"length", 2}, {"at", 3}}, 4)}), snapshot);
    EXPECT_EQ(prefs.resumes.at("movie:1").position, 60000);
    // It differs from the new baseline, so the next run sends it on the new revision.
    const SyncRecords records = familyRecords(prefs);
    auto changes = PendingChanges(records, CanonicalTexts(records), *prefs.family);
    auto change = std::ranges::find(changes, key, &SyncChange::key);
    ASSERT_NE(change, changes.end());
    // The server's value was not applied, yet its revision 4 was recorded, so the edit is sent as
    // a change on top of it and not on an older revision.
    EXPECT_EQ(change->base, 4);
}

TEST(FamilyMerge, AnswerWithoutRecordsStillSetsTheClock) {
    // Two forms without usable records: the field absent, and a text where a list belongs.
    for (const Value& reply : {Value{{"clock", 42}}, Value{{"records", "x"}, {"clock", 42}}}) {
        Preferences prefs = account();
        merge(prefs, reply, snapshotOf(prefs));
        EXPECT_EQ(prefs.family->clock, 42);
        EXPECT_TRUE(prefs.family->baseline.empty());
    }
    Preferences prefs = account();
    // Starts from a clock other than 0, so the check shows that a missing clock resets it rather
    // than leaving it alone.
    prefs.family.emplace().clock = 9;
    merge(prefs, Value::EmptyMap(), snapshotOf(prefs));
    EXPECT_EQ(prefs.family->clock, 0);  // no clock: the next run asks for everything again
}

}  // namespace
}  // namespace vornex
