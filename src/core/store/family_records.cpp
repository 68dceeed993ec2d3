/*
 * Translates between the members' stored data and flat keyed records, in both directions.
 * familyRecords and CanonicalTexts take a snapshot, PendingChanges compares it with state.baseline
 * to find what to send, and MergeSyncAnswer applies what comes back, comparing current texts with
 * the snapshot's to spot edits made in between. The baseline and revisions kept in FamilyState
 * link one run to the next. Comparisons are made on text, so a record must be built the same way
 * each time.
 */
#include "core/store/family_records.hpp"

#include <string_view>
#include <utility>

#include "core/store/family.hpp"

namespace vornex {
namespace {

Value familyRecord(const FamilyMember& member) {
    return Value{
        {"id", member.id}, {"name", member.name}, {"pin_hash", member.pinHash}, {"pin_salt", member.pinSalt}};
}

// syncMedia reads these same names back, with `cover` travelling as "image", so the two must
// change together. Since the text is what gets compared, a field added here also makes favourites
// received without it look changed.
Value favoriteRecord(const Media& media) {
    ValueList categories(media.categories.begin(), media.categories.end());
    return Value{
        {"id", media.id},
        {"kind", media.kind},
        {"name", media.name},
        {"categories", std::move(categories)},
        {"image", media.cover},
        {"extension", media.extension},
        {"year", media.year},
        {"cast", media.cast},
        {"plot", media.plot},
        {"genre", media.genre},
        {"archive", static_cast<long long>(media.archive)},
    };
}

Value resumeRecord(const Resume& resume) {
    return Value{{"position", static_cast<long long>(resume.position)},
                 {"length", static_cast<long long>(resume.length)},
                 {"at", static_cast<long long>(resume.at)}};
}

// A record that is absent and one whose value is null compare as equal, so a deletion needs no
// entry of its own.
std::string textOf(const SyncTexts& texts, const std::string& key) {
    auto found = texts.find(key);
    return found == texts.end() ? "null" : found->second;
}

// "kind:member:entry…" split once at the first two colons; false for fewer than two parts.
struct RecordKey {
    // The three views point into the key that was split and last only as long as it does.
    std::string_view kind;
    std::string_view member;
    std::string_view entry;
};
bool splitKey(std::string_view key, RecordKey& out) {
    const auto first = key.find(':');
    if (first == std::string_view::npos) return false;
    out.kind = key.substr(0, first);
    std::string_view rest = key.substr(first + 1);
    const auto second = rest.find(':');
    // With no second colon, substr up to npos takes all that is left. "favorite:m1:movie:7" gives
    // favorite, m1 and movie:7; "family:m1" gives family, m1 and an empty entry.
    out.member = rest.substr(0, second);
    out.entry = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    return true;
}

// The canonical text of one record as `state` holds it now; "null" when there is none.
std::string currentText(const FamilyState& state, std::string_view key) {
    RecordKey parts;
    if (!splitKey(key, parts)) return "null";
    auto member = state.members.find(parts.member);
    if (member == state.members.end()) return "null";
    // A family key must have exactly two parts here: in "family:m1" the search from index 7 finds
    // no further colon, while in "family:m1:x" it does and the answer is "null".
    if (parts.kind == "family")
        return key.find(':', parts.kind.size() + 1) == std::string_view::npos
                   ? jsonText(familyRecord(member->second))
                   : "null";
    if (!member->second.prefs) return "null";
    const Preferences& prefs = *member->second.prefs;
    const std::string entry(parts.entry);
    if (parts.kind == "favorite") {
        auto found = prefs.favorites.find(entry);
        if (found != prefs.favorites.end()) return jsonText(favoriteRecord(found->second));
    } else if (parts.kind == "resume") {
        auto found = prefs.resumes.find(entry);
        if (found != prefs.resumes.end()) return jsonText(resumeRecord(found->second));
    } else if (parts.kind == "watched") {
        auto found = prefs.watched.find(entry);
        if (found != prefs.watched.end()) return jsonText(found->second);
    }
    return "null";
}

void applyFamily(FamilyState& state, const RecordKey& key, const Value& value) {
    if (!value.isMap() || value.size() == 0) return;  // never removes a member
    auto [member, added] = state.members.try_emplace(std::string(key.member));
    if (added) {
        member->second.id = std::string(key.member);
        // Without preferences, later records of the same answer for this new member would be
        // skipped by MergeSyncAnswer.
        member->second.prefs.emplace();
    }
    member->second.name = Text(value["name"]);
    member->second.pinHash = Text(value["pin_hash"]);
    member->second.pinSalt = Text(value["pin_salt"]);
}

template <class T, class Make>
void applyEntry(TextMap<T>& map, std::string_view entry, const Value& value, const Make& make) {
    // A null value is a deletion, and erasing an entry that is not there does nothing; `make` is
    // called only for a value to store.
    if (value.isNull()) {
        map.erase(std::string(entry));
        return;
    }
    map.insert_or_assign(std::string(entry), make(value));
}

void applyPreference(Preferences& prefs, const RecordKey& key, const Value& value) {
    if (key.kind == "favorite") {
        applyEntry(prefs.favorites, key.entry, value, [](const Value& v) {
            Media media;
            syncMedia(Object(v), media);
            return media;
        });
    } else if (key.kind == "resume") {
        applyEntry(prefs.resumes, key.entry, value, [](const Value& v) {
            return Resume{.position = Num(v["position"]), .length = Num(v["length"]), .at = Num(v["at"])};
        });
    } else if (key.kind == "watched") {
        applyEntry(prefs.watched, key.entry, value, [](const Value& v) { return v; });
    }
}

}  // namespace

SyncRecords familyRecords(Preferences& prefs) {
    // Must come first: it copies the working preferences into the active member, and only members
    // are walked below, so recent edits would otherwise be left out.
    const FamilyState& state = family(prefs);
    SyncRecords records;
    for (const auto& [id, member] : state.members) {
        records.emplace("family:" + id, familyRecord(member));
        if (!member.prefs) continue;
        const std::string suffix = ":" + id + ":";
        for (const auto& [key, media] : member.prefs->favorites)
            records.emplace("favorite" + suffix + key, favoriteRecord(media));
        for (const auto& [key, resume] : member.prefs->resumes)
            records.emplace("resume" + suffix + key, resumeRecord(resume));
        for (const auto& [key, value] : member.prefs->watched)
            records.emplace("watched" + suffix + key, value);
    }
    return records;
}

SyncTexts CanonicalTexts(const SyncRecords& records) {
    SyncTexts texts;
    // Both maps sort their keys alike, so each new key belongs at the end and the hint spares a
    // search.
    for (const auto& [key, value] : records) texts.emplace_hint(texts.end(), key, jsonText(value));
    return texts;
}

void syncMedia(const Value& object, Media& out) {
    out = Media{};
    for (const Value& category : object["categories"].isList() ? object["categories"].list() : ValueList{})
        out.categories.push_back(Text(category));
    out.id = Text(object["id"]);
    out.kind = Text(object["kind"]);
    out.name = Text(object["name"]);
    out.cover = Text(object["image"]);
    out.extension = Text(object["extension"]);
    out.year = Text(object["year"]);
    out.cast = Text(object["cast"]);
    out.plot = Text(object["plot"]);
    out.genre = Text(object["genre"]);
    out.archive = Num(object["archive"]);
}

std::vector<SyncChange> PendingChanges(const SyncRecords& snapshot, const SyncTexts& snapshotTexts,
                                       const FamilyState& state) {
    std::vector<SyncChange> changes;
    auto propose = [&](const std::string& key) {
        auto baseline = state.baseline.find(key);
        // A key never received compares as an empty text, which no JSON text equals, so a new
        // record is proposed.
        const std::string& received = baseline == state.baseline.end() ? std::string() : baseline->second;
        if (textOf(snapshotTexts, key) == received) return;
        auto value = snapshot.find(key);
        auto revision = state.revisions.find(key);
        changes.push_back({key, value == snapshot.end() ? Value() : value->second,
                           revision == state.revisions.end() ? 0 : revision->second});
    };
    for (const auto& [key, text] : snapshotTexts) propose(key);
    // Covers records received earlier that the snapshot no longer holds. Their current text counts
    // as "null", so they are proposed as deletions unless the deletion itself was already
    // received, which leaves "null" as the baseline.
    for (const auto& [key, text] : state.baseline)
        if (!snapshotTexts.contains(key)) propose(key);
    return changes;
}

void MergeSyncAnswer(Preferences& stored, const Value& answer, const SyncTexts& snapshotTexts) {
    FamilyState& state = family(stored);
    const Value& records = answer["records"];
    const ValueList& received = records.isList() ? records.list() : ValueList{};
    // The records as stored when the answer arrived, before any of it is applied.
    SyncTexts before;
    for (const Value& element : received) {
        const std::string key = Text(Object(element)["key"]);
        // The texts are all taken before the loop below changes anything. If a key came twice in
        // one answer, a text taken after the first was applied would pass for a local edit and the
        // second would be ignored.
        if (!before.contains(key)) before.emplace(key, currentText(state, key));
    }
    for (const Value& element : received) {
        const Value& record = Object(element);
        const std::string key = Text(record["key"]);
        const Value& value = record["value"];
        // Stored even for records skipped below, which is what gets a local edit published: with 1
        // in the snapshot, 2 now and 3 received, 2 stays, the baseline becomes 3, and the next
        // PendingChanges proposes 2 on top of the new revision.
        state.revisions[key] = Num(record["revision"]);
        state.baseline[key] = jsonText(value);
        // Edited here while the answer was on its way: the local value stays.
        if (before.at(key) != textOf(snapshotTexts, key)) continue;
        RecordKey parts;
        if (!splitKey(key, parts)) continue;
        if (parts.kind == "family") {
            applyFamily(state, parts, value);
            continue;
        }
        auto member = state.members.find(parts.member);
        // Entries never create a member, so the family record of a new one has to come earlier in
        // the answer than its favourites, resumes and watched marks.
        if (member == state.members.end() || !member->second.prefs) continue;
        applyPreference(*member->second.prefs, parts, value);
        // The working preferences equal the active member's since `family` above: applying the
        // record to both leaves them as taking the member's back would, without copying them.
        if (parts.member == state.active) applyPreference(stored, parts, value);
    }
    state.clock = Num(answer["clock"]);
}

}  // namespace vornex
