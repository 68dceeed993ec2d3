#include "core/catalog/variants.hpp"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/base/json_utf8.hpp"
#include "core/base/patterns.hpp"

namespace vornex {
namespace {

constexpr std::size_t kMaxTokenLength = 10;  // TRUEFRENCH

// ---- characters ----

bool isASCIIWord(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whitespace of the expressions' \s.
bool isPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char upperASCII(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Case-insensitive matching of the tags also accepts U+017F (long s, folds to s) and U+212A
// (Kelvin sign, folds to k), which the word scan does not model; names holding them take the
// expressions' own path.
bool foldsOutsideASCII(std::string_view text) {
    return text.find("\xC5\xBF") != std::string_view::npos ||
           text.find("\xE2\x84\xAA") != std::string_view::npos;
}

// Letters whose accent the normalised form drops; the others stay as they are.
utf8proc_int32_t plainLetter(utf8proc_int32_t code) {
    switch (code) {
        case 0xE9:
        case 0xE8:
        case 0xEA:
        case 0xEB:
            return 'e';
        case 0xE0:
        case 0xE2:
        case 0xE4:
            return 'a';
        case 0xF9:
        case 0xFB:
        case 0xFC:
            return 'u';
        case 0xEE:
        case 0xEF:
            return 'i';
        case 0xF4:
        case 0xF6:
            return 'o';
        case 0xE7:
            return 'c';
        default:
            return code;
    }
}

bool isLetterOrDigit(utf8proc_int32_t code) {
    switch (utf8proc_category(code)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

void appendCodePoint(std::string& out, utf8proc_int32_t code) {
    utf8proc_uint8_t buffer[4];
    utf8proc_ssize_t length = utf8proc_encode_char(code, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Calls `each` with every code point (a malformed byte as U+FFFD, one per byte).
template <class Each>
void forEachCodePoint(std::string_view text, Each&& each) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (bytes[i] < 0x80) {
            each(static_cast<utf8proc_int32_t>(bytes[i++]));
            continue;
        }
        std::size_t length = json_utf8::sequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            each(0xFFFD);
            ++i;
            continue;
        }
        utf8proc_int32_t code = 0;
        utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(length), &code);
        each(code);
        i += length;
    }
}

std::string upperCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](utf8proc_int32_t code) {
        if (code < 0x80)
            out += upperASCII(static_cast<char>(code));
        else
            appendCodePoint(out, utf8proc_toupper(code));
    });
    return out;
}

std::string upperASCIIText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperASCII(c);
    return out;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---- word runs ----

// A maximal run of ASCII word characters, upper-cased when it is short enough to be a tag.
struct Run {
    std::size_t begin;
    std::size_t end;
    std::array<char, kMaxTokenLength> upper{};

    std::string_view text() const {
        return end - begin <= kMaxTokenLength ? std::string_view(upper.data(), end - begin)
                                              : std::string_view();
    }
};

Run runAt(std::string_view text, std::size_t begin) {
    Run run{begin, begin};
    while (run.end < text.size() && isASCIIWord(static_cast<unsigned char>(text[run.end]))) {
        if (run.end - begin < kMaxTokenLength) run.upper[run.end - begin] = upperASCII(text[run.end]);
        ++run.end;
    }
    return run;
}

template <std::size_t N>
bool oneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 19> kQualityWords{
    "4K",   "UHD",  "FHD",  "FULLHD", "HD",   "SD",    "2160P",  "1080P",  "720P", "480P",
    "HEVC", "H265", "H264", "X265",   "X264", "WEBDL", "WEBRIP", "BLURAY", "REMUX"};
constexpr std::array<std::string_view, 9> kLanguageWords{"VOSTFR", "VOST", "MULTI", "TRUEFRENCH", "FRENCH",
                                                         "VFQ",    "VFF",  "VF",    "VO"};
constexpr std::array<std::string_view, 6> kLabelWords{"FR", "EN", "VF", "VO", "VOSTFR", "MULTI"};

// The end of a two-word tag (FULL HD, WEB-DL: one space or hyphen between) starting with `run`.
std::size_t pairEnd(std::string_view text, const Run& run, std::string_view first, std::string_view second) {
    if (run.text() != first || run.end + 1 >= text.size()) return 0;
    char separator = text[run.end];
    if (separator != ' ' && separator != '-') return 0;
    Run next = runAt(text, run.end + 1);
    return next.text() == second ? next.end : 0;
}

// Replaces every tag that `tagEnd` recognises at a word start by one space.
// Appends `text` to `out` with every tag that `tagEnd` recognises at a word start replaced by one space.
template <class TagEnd>
void appendReplacingTags(std::string& out, std::string_view text, TagEnd&& tagEnd) {
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isASCIIWord(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        Run run = runAt(text, i);
        if (std::size_t end = tagEnd(text, run)) {
            out += ' ';
            i = end;
        } else {
            out.append(text, run.begin, run.end - run.begin);
            i = run.end;
        }
    }
}

std::size_t qualityTagEnd(std::string_view text, const Run& run) {
    if (oneOf(run.text(), kQualityWords)) return run.end;
    if (std::size_t end = pairEnd(text, run, "FULL", "HD")) return end;
    return pairEnd(text, run, "WEB", "DL");
}

std::size_t languageTagEnd(std::string_view, const Run& run) {
    return oneOf(run.text(), kLanguageWords) ? run.end : 0;
}

bool startsWithUpper(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upperASCII(text[at + i]) != word[i]) return false;
    return true;
}

// One "[FR] | " label at `at`: where it ends, or 0.
std::size_t labelEnd(std::string_view text, std::size_t at) {
    std::size_t start = at < text.size() && text[at] == '[' ? at + 1 : at;
    for (std::string_view word : kLabelWords) {
        if (!startsWithUpper(text, start, word)) continue;
        std::size_t i = start + word.size();
        if (i < text.size() && text[i] == ']') ++i;
        while (i < text.size() && isPatternSpace(text[i])) ++i;
        if (i == text.size() || (text[i] != '|' && text[i] != ':' && text[i] != '-')) continue;
        ++i;
        while (i < text.size() && isPatternSpace(text[i])) ++i;
        return i;
    }
    return 0;
}

std::string_view withoutLeadingLabels(std::string_view text) {
    std::size_t at = 0;
    while (std::size_t end = labelEnd(text, at)) at = end;
    return text.substr(at);
}

const RE2& leadingLabels() {
    static const RE2 pattern(R"((?i)^(?:\[?(?:FR|EN|VF|VO|VOSTFR|MULTI)\]?\s*[|:-]\s*)+)");
    return pattern;
}

std::string replacedByPattern(std::string text, const RE2& pattern, std::string_view with) {
    RE2::GlobalReplace(&text, pattern, re2::StringPiece(with.data(), with.size()));
    return text;
}

void appendPlusSpelled(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 8);
    for (char c : text) {
        if (c == '+')
            out += " plus ";
        else
            out += c;
    }
}

// Appends the normalised title without years, its other characters collapsed to single spaces.
void appendTitlePart(std::string& out, std::string_view normalised) {
    const std::size_t start = out.size();
    std::size_t i = 0;
    auto isTitleCharacter = [](char c) { return (c >= 'a' && c <= 'z') || isDigit(c); };
    while (i < normalised.size()) {
        if (!isTitleCharacter(normalised[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < normalised.size() && isTitleCharacter(normalised[end])) ++end;
        std::string_view word = normalised.substr(i, end - i);
        bool isYear = word.size() == 4 && std::all_of(word.begin(), word.end(), isDigit) &&
                      (word.starts_with("19") || word.starts_with("20"));
        if (!isYear) {
            if (out.size() > start) out += ' ';
            out += word;
        }
        i = end;
    }
}

// The tag-free title by the expressions themselves, for names whose case folding leaves ASCII.
std::string titleByPatterns(std::string_view kind, std::string_view name) {
    const Patterns& compiled = patterns();
    std::string text = replacedByPattern(std::string(name), compiled.qualityTag, " ");
    if (kind == "live" || kind == "replay") {
        std::string spelled;
        appendPlusSpelled(spelled, text);
        text = std::move(spelled);
    } else {
        RE2::Replace(&text, leadingLabels(), "");
    }
    if (kind == "movie" || kind == "series")
        text = replacedByPattern(std::move(text), compiled.languageTag, " ");
    return text;
}

int rankOfWord(std::string_view word) {
    if (word == "4K" || word == "UHD" || word == "2160P") return 4;
    if (word == "FHD" || word == "1080P" || word == "FULLHD") return 3;
    if (word == "HD" || word == "720P") return 2;
    if (word == "SD" || word == "480P") return 1;
    return 0;
}

}  // namespace

void appendNorm(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    forEachCodePoint(text, [&](utf8proc_int32_t code) {
        if (code < 0x80) {
            char c = static_cast<char>(code);
            if (c >= 'A' && c <= 'Z')
                out += static_cast<char>(c + 32);
            else if ((c >= 'a' && c <= 'z') || isDigit(c))
                out += c;
            else
                out += ' ';
            return;
        }
        code = plainLetter(utf8proc_tolower(code));
        if (isLetterOrDigit(code))
            appendCodePoint(out, code);
        else
            out += ' ';
    });
}

std::string norm(std::string_view text) {
    std::string out;
    appendNorm(out, text);
    return out;
}

int yearNumber(std::string_view text) {
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (!isDigit(text[i]) || !isDigit(text[i + 1]) || !isDigit(text[i + 2]) || !isDigit(text[i + 3]))
            continue;
        int value = (text[i] - '0') * 1000 + (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 +
                    (text[i + 3] - '0');
        if (value >= 1900 && value <= 2099) return value;
    }
    return 0;
}

std::string year(std::string_view text) {
    int value = yearNumber(text);
    return value ? std::to_string(value) : std::string();
}

std::string canonicalKey(std::string_view kind, std::string_view name, std::string_view releaseYear) {
    // Working texts reused from call to call: a list computes one key per item.
    thread_local std::string tagless, spelled, untagged, normalised;
    std::string_view text;
    if (foldsOutsideASCII(name)) {
        tagless = titleByPatterns(kind, name);
        text = tagless;
    } else {
        tagless.clear();
        appendReplacingTags(tagless, name, qualityTagEnd);
        text = tagless;
        if (kind == "live" || kind == "replay") {
            spelled.clear();
            appendPlusSpelled(spelled, text);
            text = spelled;
        } else {
            text = withoutLeadingLabels(text);
        }
        if (kind == "movie" || kind == "series") {
            untagged.clear();
            appendReplacingTags(untagged, text, languageTagEnd);
            text = untagged;
        }
    }
    normalised.clear();
    appendNorm(normalised, text);
    // year(Year + " " + Name): no run of four digits can cross the space.
    int yearValue = yearNumber(releaseYear);
    if (!yearValue) yearValue = yearNumber(name);

    std::string key;
    key.reserve(kind.size() + normalised.size() + 6);
    key.append(kind).append("|");
    appendTitlePart(key, normalised);
    key += '|';
    if (yearValue) key += std::to_string(yearValue);
    return key;
}

std::string canonicalMedia(const Media& media) {
    return canonicalKey(media.kind, media.name, media.year);
}

int qualityRankOfName(std::string_view name) {
    const std::string upper = isASCII(name) ? upperASCIIText(name) : upperCase(name);
    int rank = 0;
    std::size_t i = 0;
    while (i < upper.size() && rank < 4) {
        if (!isASCIIWord(static_cast<unsigned char>(upper[i]))) {
            ++i;
            continue;
        }
        Run run = runAt(upper, i);
        rank = std::max(rank, rankOfWord(run.text()));
        if (pairEnd(upper, run, "FULL", "HD")) rank = std::max(rank, 3);
        i = run.end;
    }
    return rank;
}

int qualityRank(const Media& media) {
    return qualityRankOfName(media.name);
}

MediaGroups groupMedia(const std::vector<Media>& list) {
    MediaGroups groups;
    for (const Media& media : list) {
        auto [position, added] = groups.versions.try_emplace(canonicalMedia(media));
        if (added) groups.list.push_back(media);
        position->second.push_back(media);
    }
    for (auto& [key, versions] : groups.versions) {
        std::stable_sort(versions.begin(), versions.end(),
                         [](const Media& a, const Media& b) { return qualityRank(a) > qualityRank(b); });
    }
    return groups;
}

}  // namespace vornex
