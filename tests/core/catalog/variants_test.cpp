/*
 * Checks how catalogue names become normalised text, grouping keys and quality ranks, in two ways.
 * The first tests run cases from a JSON file, read through groupingCases(), with one list per
 * rule. The later ones compare norm(), canonicalKey() and qualityRankOfName() with plainer
 * reference functions built here on RE2 and utf8proc, over whole character ranges and 20000
 * generated names. A changed rule has to reach both the case file and the matching reference
 * function.
 */
#include "core/catalog/variants.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.hpp"

namespace vornex {
namespace {

Media media(std::string kind, std::string name, std::string releaseYear = "") {
    Media item;
    item.kind = std::move(kind);
    item.name = std::move(name);
    item.year = std::move(releaseYear);
    return item;
}

// The table of cases the interface's grouping rules are tested against too.
const Value& groupingCases() {
    static const Value cases = [] {
        std::ifstream file(VORNEX_GROUPING_CASES, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return ParseJSON(text.str());
    }();
    return cases;
}

TEST(Norm, LowersDropsTheFifteenAccentsAndBlanksOtherCharacters) {
    const ValueList& cases = groupingCases()["norm"].list();
    // An empty list would let the loop pass without checking anything, so the table tests treat it
    // as a failure.
    ASSERT_FALSE(cases.empty());
    for (const Value& c : cases) EXPECT_EQ(norm(c["in"].string()), c["out"].string()) << c["in"].string();
    // A malformed byte is one character (JSON cannot carry it).
    EXPECT_EQ(norm("x\xFFy"), "x y");
}

TEST(Year, FirstFourDigitRunInRange) {
    const ValueList& cases = groupingCases()["year"].list();
    ASSERT_FALSE(cases.empty());
    for (const Value& c : cases) EXPECT_EQ(year(c["in"].string()), c["out"].string()) << c["in"].string();
}

TEST(CanonicalMedia, KeysOfVersions) {
    const ValueList& cases = groupingCases()["canonical"].list();
    ASSERT_FALSE(cases.empty());
    for (const Value& c : cases) {
        const Media item = media(c["kind"].string(), c["name"].string(), c["year"].string());
        EXPECT_EQ(canonicalMedia(item), c["key"].string()) << item.kind << " " << item.name;
    }
}

TEST(QualityRank, HighestTagWins) {
    const ValueList& cases = groupingCases()["rank"].list();
    ASSERT_FALSE(cases.empty());
    for (const Value& c : cases)
        EXPECT_EQ(qualityRank(media("movie", c["name"].string())), Num(c["rank"])) << c["name"].string();
}

TEST(GroupMedia, FirstEntryRepresentsVersionsBestFirst) {
    const ValueList& cases = groupingCases()["group"].list();
    ASSERT_FALSE(cases.empty());
    for (const Value& c : cases) {
        std::vector<Media> rows;
        for (const Value& row : c["rows"].list())
            rows.push_back(media(Text(row["kind"]), Text(row["name"]), Text(row["year"])));
        // The result has two parts: list holds one entry per group, and versions holds the members
        // under that entry's canonicalMedia() key. The lookup below uses at(), so a missing key
        // throws and fails the test.
        const MediaGroups groups = groupMedia(rows);
        const ValueList& expected = c["groups"].list();
        ASSERT_EQ(groups.list.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(groups.list[i].kind, expected[i]["kind"].string());
            EXPECT_EQ(groups.list[i].name, expected[i]["name"].string());
            std::vector<std::string> names;
            for (const Media& version : groups.versions.at(canonicalMedia(groups.list[i])))
                names.push_back(version.name);
            std::vector<std::string> wanted;
            for (const Value& name : expected[i]["versions"].list()) wanted.push_back(name.string());
            EXPECT_EQ(names, wanted) << groups.list[i].name;
        }
    }
}

// ---- The word scan against the expressions themselves ----

std::string referenceKey(const std::string& kind, const std::string& name, const std::string& releaseYear) {
    // The key is built by one replacement after another. For the movie "FR - Film 4K 2019" the
    // quality tag goes first, then the leading "FR - "; norm() lowers the rest, the year is cut
    // and the blanks are trimmed, which leaves "film". norm() and year() are themselves under
    // test, so only the steps around them are checked here.
    static const RE2 quality(
        R"((?i)\b(4K|UHD|FHD|FULL[ -]?HD|HD|SD|2160P|1080P|720P|480P|HEVC|H265|H264|X265|X264|WEB[ -]?DL|WEBRIP|BLURAY|REMUX)\b)");
    static const RE2 labels(R"((?i)^(?:\[?(?:FR|EN|VF|VO|VOSTFR|MULTI)\]?\s*[|:-]\s*)+)");
    static const RE2 language(R"((?i)\b(VOSTFR|VOST|MULTI|TRUEFRENCH|FRENCH|VFQ|VFF|VF|VO)\b)");
    static const RE2 years(R"(\b(19|20)[0-9]{2}\b)");
    static const RE2 other("[^a-z0-9]+");
    std::string text = name;
    // Each tag leaves a blank. In "HD FR: Film" that blank keeps the anchored label pattern from
    // matching, so "fr" stays in the title. RE2 folds case over Unicode but its \b knows ASCII
    // only, so "4" with a Kelvin sign can match only when an ASCII word character follows.
    RE2::GlobalReplace(&text, quality, " ");
    if (kind == "live" || kind == "replay") {
        std::string spelled;
        // norm() would blank the plus sign and give "Film+" the same title as "Film"; spelled out
        // it becomes "film plus".
        for (char c : text) spelled += c == '+' ? std::string(" plus ") : std::string(1, c);
        text = spelled;
    } else {
        // The replacement runs once, but the group repeats inside the pattern, so "[FR] | VF:
        // Film" loses both labels.
        RE2::Replace(&text, labels, "");
    }
    if (kind == "movie" || kind == "series") RE2::GlobalReplace(&text, language, " ");
    std::string title = norm(text);
    // This runs after norm() has turned underscores into blanks; in the raw text "_2019" has no
    // word boundary before the year. "19999" and "2100" do not match and stay in the title.
    RE2::GlobalReplace(&title, years, "");
    RE2::GlobalReplace(&title, other, " ");
    while (!title.empty() && title.front() == ' ') title.erase(0, 1);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    // The given year stands before the name, so a scan from the left meets it first. The unchanged
    // name is used because the title has lost its year.
    return kind + "|" + title + "|" + year(releaseYear + " " + name);
}

int referenceRank(const std::string& name) {
    std::string upper;
    utf8proc_int32_t code = 0;
    // Upper case is built first and the patterns then match case exactly, which differs from the
    // key: "ſd" becomes "SD" and ranks 1, while a Kelvin sign is already upper case and does not
    // complete a "4K".
    for (std::size_t i = 0; i < name.size();) {
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(name.data() + i),
                                       static_cast<utf8proc_ssize_t>(name.size() - i), &code);
        if (length <= 0) {
            upper += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        utf8proc_uint8_t buffer[4];
        auto written = utf8proc_encode_char(utf8proc_toupper(code), buffer);
        upper.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(written));
        i += static_cast<std::size_t>(length);
    }
    static const RE2 four(R"(\b(4K|UHD|2160P)\b)"), three(R"(\b(FHD|1080P|FULL[ -]?HD)\b)"),
        two(R"(\b(HD|720P)\b)"), one(R"(\b(SD|480P)\b)");
    // The highest rank is tried first, so "SD 4K" gives 4. "FULL HD" must come before the bare HD
    // inside it; with two blanks in the middle only that HD matches, giving 2.
    if (RE2::PartialMatch(upper, four)) return 4;
    if (RE2::PartialMatch(upper, three)) return 3;
    if (RE2::PartialMatch(upper, two)) return 2;
    if (RE2::PartialMatch(upper, one)) return 1;
    return 0;
}

// The normalised form one code point at a time, as the rule reads.
std::string referenceNorm(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        utf8proc_int32_t code = 0;
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                       static_cast<utf8proc_ssize_t>(text.size() - i), &code);
        if (length <= 0) {
            code = 0xFFFD;
            length = 1;
        }
        i += static_cast<std::size_t>(length);
        // Lowering comes first because the accent table holds lower-case letters only: É becomes
        // é, then e. The two strings run in step, one position serving both.
        code = utf8proc_tolower(code);
        const std::u32string accented = U"éèêëàâäùûüîïôöç", plain = U"eeeeaaauuuiiooc";
        if (auto at = accented.find(static_cast<char32_t>(code)); at != std::u32string::npos)
            code = plain[at];
        const auto category = utf8proc_category(code);
        const bool kept = category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
                          category == UTF8PROC_CATEGORY_LT || category == UTF8PROC_CATEGORY_LM ||
                          category == UTF8PROC_CATEGORY_LO || category == UTF8PROC_CATEGORY_ND;
        if (!kept) {
            out += ' ';
            continue;
        }
        utf8proc_uint8_t buffer[4];
        auto written = utf8proc_encode_char(code, buffer);
        out.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(written));
    }
    return out;
}

TEST(Variants, EveryCharacterOfUpToTwoBytesNormalisesByTheRule) {
    // Every ASCII character at every place of a block of sixteen, runs cut by a letter that is not.
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    // At every shift the text is 256 bytes long while é moves from offset 127 to 143, so it falls
    // on each position within a block of sixteen.
    for (std::size_t shift = 0; shift < 17; ++shift) {
        const std::string text = std::string(shift, 'Q') + ascii + "é" + ascii.substr(shift);
        ASSERT_EQ(norm(text), referenceNorm(text)) << shift;
    }
    for (utf8proc_int32_t code = 0x80; code < 0x800; ++code) {
        utf8proc_uint8_t buffer[4];
        const auto size = utf8proc_encode_char(code, buffer);
        const std::string text = "a" + std::string(reinterpret_cast<char*>(buffer), size) + "b";
        ASSERT_EQ(norm(text), referenceNorm(text)) << "U+" << std::hex << code;
    }
}

TEST(Variants, WordScanAgreesWithTheExpressions) {
    // The pieces sit at the edges of the rules: doubled separators, half-open brackets, invalid
    // bytes, and letters whose lower case has another byte length, such as Ⱥ, which grows from two
    // bytes to three.
    const std::vector<std::string> fragments = {
        "4K",      "4k",          "uhd",    "FULL HD", "full-hd",    "FULL  HD", "FULLHD", "Full", "HD",
        "hd",      "HDR",         "SD",     "WEB DL",  "web-dl",     "WEBRip",   "BluRay", "x264", "H265",
        "2160p",   "480P",        "[FR]",   "FR",      "fr",         "EN",       "[VF",    "VO]",  "VOSTFR",
        "vost",    "VFF",         "VFQ",    "MULTI",   "TrueFrench", "French",   "|",      ":",    "-",
        " ",       "  ",          "\t",     "_",       "+",          "(",        ")",      "[",    "]",
        "2019",    "1999",        "19999",  "2100",    "é",          "ñ",        "ſ",      "K",    "’",
        "Film",    "le",          "a1",     "ı",       "İ",          "Ⱥ",        "\xFF",   "\xC5", "ſd",
        "4\u212A", "TRUEFRENCHX", "H2644K", "HEVC"};
    const std::vector<std::string> kinds = {"live", "replay", "movie", "series", "other"};
    // The fixed seed yields the same names in each run. Plain remainders keep that true across
    // standard libraries, whose distributions may differ.
    std::mt19937 random(20240531);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n)
            name += fragments[random() % fragments.size()];
        const std::string& kind = kinds[random() % kinds.size()];
        const std::string releaseYear = random() % 3 == 0 ? "2001" : "";
        ASSERT_EQ(canonicalKey(kind, name, releaseYear), referenceKey(kind, name, releaseYear))
            << kind << " [" << name << "]";
        ASSERT_EQ(qualityRankOfName(name), referenceRank(name)) << "[" << name << "]";
        ASSERT_EQ(norm(name), referenceNorm(name)) << "[" << name << "]";
    }
}

}  // namespace
}  // namespace vornex
