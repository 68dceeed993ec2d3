#include "core/catalog/variants.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

namespace vornex {
namespace {

Media media(std::string kind, std::string name, std::string releaseYear = "") {
    Media item;
    item.kind = std::move(kind);
    item.name = std::move(name);
    item.year = std::move(releaseYear);
    return item;
}

TEST(Norm, LowersDropsTheFifteenAccentsAndBlanksOtherCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Été à Paris!", "ete a paris "},
        {"ÇA Où ÏÔ", "ca ou io"},
        {"Señor Œuvre Ápice", "señor œuvre ápice"},  // only the fifteen lose their accent
        {"L’Été—2019", "l ete 2019"},                // one space per character, not per byte
        {"a__b  c", "a  b  c"},                      // spaces neither merged nor trimmed
        {"٣ Δ", "٣ δ"},                              // digits and letters of any script stay
        {"x\xFFy", "x y"},                           // a malformed byte is one character
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(norm(c.in), c.out) << c.in;
}

TEST(Year, FirstFourDigitRunInRange) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"Alien1979", "1979"},   {"12019", "2019"}, {"1899 2100 2099", "2099"}, {"20a19", ""},
        {"Film (1900)", "1900"}, {"", ""},          {"2019-09-01", "2019"},     {"199", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(year(c.in), c.out) << c.in;
}

TEST(CanonicalMedia, KeysOfVersions) {
    struct Case {
        Media item;
        std::string key;
    };
    const Case cases[] = {
        {media("movie", "Film 4K"), "movie|film|"},
        {media("movie", "Film HD"), "movie|film|"},
        {media("movie", "Film"), "movie|film|"},
        {media("movie", "FR | Le Film (2019)"), "movie|le film|2019"},
        {media("movie", "Le Film", "2019"), "movie|le film|2019"},
        {media("movie", "Le Film (2018)", "2019"), "movie|le film|2019"},  // the Year field comes first
        {media("live", "Canal+"), "live|canal plus|"},
        {media("live", "Canal Plus"), "live|canal plus|"},
        {media("replay", "Canal+ HD"), "replay|canal plus|"},
        {media("movie", "Canal+"), "movie|canal|"},
        {media("movie", "Canal Plus"), "movie|canal plus|"},
        {media("live", "FR | TF1 FULL HD"), "live|fr tf1|"},  // live keeps its labels
        {media("movie", "[VOSTFR] - Matrix MULTI 1080p"), "movie|matrix|"},
        {media("movie", "VF: EN - Heat web-dl x264"), "movie|heat|"},
        {media("series", "Señor FULL-HD"), "series|se or|"},
        {media("other", "FR | Film VOSTFR"),
         "other|film vostfr|"},  // language words only for movie and series
        {media("movie", "HDR Film"), "movie|hdr film|"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalMedia(c.item), c.key) << c.item.kind << " " << c.item.name;
}

TEST(QualityRank, HighestTagWins) {
    struct Case {
        std::string name;
        int rank;
    };
    const Case cases[] = {
        {"Film 4K", 4},    {"Film 2160p", 4}, {"Film FULL HD", 3}, {"Film full-hd", 3}, {"Film FULLHD", 3},
        {"Film 1080P", 3}, {"Film HD", 2},    {"film 720p", 2},    {"film sd", 1},      {"Film", 0},
        {"HDR", 0},        {"Film HD 4K", 4}, {"ſd", 1},           {"4K_HD", 0},        {"FULL  HD", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(qualityRank(media("movie", c.name)), c.rank) << c.name;
}

TEST(GroupMedia, FirstEntryRepresentsVersionsBestFirst) {
    const std::vector<Media> list = {media("movie", "Film"), media("movie", "Autre"),
                                     media("movie", "Film HD"), media("movie", "Film 4K"),
                                     media("live", "Film")};
    const MediaGroups groups = groupMedia(list);
    ASSERT_EQ(groups.list.size(), 3u);
    EXPECT_EQ(groups.list[0].name, "Film");
    EXPECT_EQ(groups.list[1].name, "Autre");
    EXPECT_EQ(groups.list[2].kind, "live");
    const auto& versions = groups.versions.at("movie|film|");
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].name, "Film 4K");
    EXPECT_EQ(versions[1].name, "Film HD");
    EXPECT_EQ(versions[2].name, "Film");
}

// ---- The word scan against the expressions themselves ----

std::string referenceKey(const std::string& kind, const std::string& name, const std::string& releaseYear) {
    static const RE2 quality(
        R"((?i)\b(4K|UHD|FHD|FULL[ -]?HD|HD|SD|2160P|1080P|720P|480P|HEVC|H265|H264|X265|X264|WEB[ -]?DL|WEBRIP|BLURAY|REMUX)\b)");
    static const RE2 labels(R"((?i)^(?:\[?(?:FR|EN|VF|VO|VOSTFR|MULTI)\]?\s*[|:-]\s*)+)");
    static const RE2 language(R"((?i)\b(VOSTFR|VOST|MULTI|TRUEFRENCH|FRENCH|VFQ|VFF|VF|VO)\b)");
    static const RE2 years(R"(\b(19|20)[0-9]{2}\b)");
    static const RE2 other("[^a-z0-9]+");
    std::string text = name;
    RE2::GlobalReplace(&text, quality, " ");
    if (kind == "live" || kind == "replay") {
        std::string spelled;
        for (char c : text) spelled += c == '+' ? std::string(" plus ") : std::string(1, c);
        text = spelled;
    } else {
        RE2::Replace(&text, labels, "");
    }
    if (kind == "movie" || kind == "series") RE2::GlobalReplace(&text, language, " ");
    std::string title = norm(text);
    RE2::GlobalReplace(&title, years, "");
    RE2::GlobalReplace(&title, other, " ");
    while (!title.empty() && title.front() == ' ') title.erase(0, 1);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return kind + "|" + title + "|" + year(releaseYear + " " + name);
}

int referenceRank(const std::string& name) {
    std::string upper;
    utf8proc_int32_t code = 0;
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

TEST(Variants, WordScanAgreesWithTheExpressions) {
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
