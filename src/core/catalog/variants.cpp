#include "core/catalog/variants.hpp"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/json_utf8.hpp"
#include "core/base/patterns.hpp"
#include "core/platform/thread_object.hpp"

namespace vornex {
namespace {

constexpr std::size_t kMaxTokenLength = 10;  // TRUEFRENCH

// ---- characters ----

constexpr bool isASCIIWord(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whitespace of the expressions' \s.
bool isPatternSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr char upperASCII(char c) {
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

// The normalised form of each ASCII character: lower case letters and digits, else a space.
constexpr std::array<char, 128> kNormalASCII = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        if (c >= 'A' && c <= 'Z')
            table[c] = static_cast<char>(c + 32);
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            table[c] = static_cast<char>(c);
        else
            table[c] = ' ';
    }
    return table;
}();

// How many bytes at the start of `bytes` are ASCII.
std::size_t asciiRun(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#endif
    while (i < size && bytes[i] < 0x80) ++i;
    return i;
}

// The normalised forms of `count` ASCII bytes, written at `to`; sixteen at a time where the
// machine can: names and cast lines are mostly ASCII.
void normaliseASCII(const unsigned char* from, std::size_t count, char* to) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // ASCII bytes are positive as signed ones, so signed comparisons order them.
    auto within = [](__m128i c, char low, char high) {
        return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                             _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i upper = within(c, 'A', 'Z');
        const __m128i kept = _mm_or_si128(upper, _mm_or_si128(within(c, 'a', 'z'), within(c, '0', '9')));
        const __m128i lowered = _mm_add_epi8(c, _mm_and_si128(upper, _mm_set1_epi8(32)));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to + i),
            _mm_or_si128(_mm_and_si128(kept, lowered), _mm_andnot_si128(kept, _mm_set1_epi8(' '))));
    }
#endif
    for (; i < count; ++i) to[i] = kNormalASCII[from[i]];
}

void appendNormalCode(std::string& out, utf8proc_int32_t code) {
    code = plainLetter(utf8proc_tolower(code));
    if (isLetterOrDigit(code))
        appendCodePoint(out, code);
    else
        out += ' ';
}

// The normalised forms of the two-byte characters (U+0080 to U+07FF), by their payload bits: the
// accented letters of most lists, without a look-up in the character database each time.
struct NormalForm {
    std::uint8_t size = 0;
    char bytes[4] = {};  // a code point takes four at most
};

const std::array<NormalForm, 0x800>& twoByteForms() {
    static const std::array<NormalForm, 0x800> forms = [] {
        std::array<NormalForm, 0x800> table{};
        std::string out;
        for (utf8proc_int32_t code = 0x80; code < 0x800; ++code) {
            out.clear();
            appendNormalCode(out, code);
            table[code].size = static_cast<std::uint8_t>(out.size());
            std::copy(out.begin(), out.end(), table[code].bytes);
        }
        return table;
    }();
    return forms;
}

// Appends the normalised form of the character at `bytes` (a malformed byte is one U+FFFD, not a
// letter); returns the bytes it took.
std::size_t appendNormalNonASCII(std::string& out, const unsigned char* bytes, std::size_t available) {
    if (available >= 2 && bytes[0] >= 0xC2 && bytes[0] <= 0xDF && (bytes[1] & 0xC0) == 0x80) {
        const NormalForm& form = twoByteForms()[(bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu)];
        out.append(form.bytes, form.size);
        return 2;
    }
    const std::size_t length = json_utf8::sequenceLength(bytes, available);
    if (length == 0) {
        out += ' ';
        return 1;
    }
    utf8proc_int32_t code = 0;
    utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(length), &code);
    appendNormalCode(out, code);
    return length;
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

// ---- word runs ----

// A word of up to kMaxTokenLength ASCII characters, upper-cased and packed into integers so that
// telling tags apart is a few integer compares rather than text compares.
struct Word {
    std::uint64_t head = 0;  // characters 0-7
    std::uint16_t tail = 0;  // characters 8-9
    std::uint8_t size = 0;   // kNotATag for longer runs

    friend constexpr bool operator==(const Word&, const Word&) = default;
};

constexpr std::uint8_t kNotATag = 0xFF;

constexpr void pushUpper(Word& word, char c) {
    const auto byte = static_cast<std::uint8_t>(upperASCII(c));
    if (word.size < 8)
        word.head |= std::uint64_t{byte} << (8 * word.size);
    else
        word.tail = static_cast<std::uint16_t>(word.tail | (std::uint16_t{byte} << (8 * (word.size - 8))));
    ++word.size;
}

constexpr Word wordOf(std::string_view text) {
    Word word;
    for (char c : text) pushUpper(word, c);
    return word;
}

// A maximal run of ASCII word characters, with its upper-cased word when short enough to be a tag.
struct Run {
    std::size_t begin;
    std::size_t end;
    Word word;
};

// Each byte upper-cased when it is an ASCII word character, else 0.
constexpr std::array<char, 256> kWordUpper = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 128; ++c)
        if (isASCIIWord(static_cast<unsigned char>(c))) table[c] = upperASCII(static_cast<char>(c));
    return table;
}();

Run runAt(std::string_view text, std::size_t begin) {
    Run run{begin, begin, {}};
    for (char upper; run.end < text.size() && (upper = kWordUpper[static_cast<unsigned char>(text[run.end])]);
         ++run.end) {
        if (run.word.size < kMaxTokenLength)
            pushUpper(run.word, upper);
        else
            run.word.size = kNotATag;
    }
    return run;
}

template <std::size_t N>
bool oneOf(const Word& word, const std::array<Word, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

template <std::size_t N>
constexpr std::array<Word, N> wordsOf(const std::array<std::string_view, N>& texts) {
    std::array<Word, N> words{};
    for (std::size_t i = 0; i < N; ++i) words[i] = wordOf(texts[i]);
    return words;
}

constexpr auto kQualityWords = wordsOf(std::array<std::string_view, 19>{
    "4K", "UHD", "FHD", "FULLHD", "HD", "SD", "2160P", "1080P", "720P", "480P", "HEVC", "H265", "H264",
    "X265", "X264", "WEBDL", "WEBRIP", "BLURAY", "REMUX"});
constexpr auto kLanguageWords = wordsOf(std::array<std::string_view, 9>{
    "VOSTFR", "VOST", "MULTI", "TRUEFRENCH", "FRENCH", "VFQ", "VFF", "VF", "VO"});
constexpr std::array<std::string_view, 6> kLabelWords{"FR", "EN", "VF", "VO", "VOSTFR", "MULTI"};
constexpr Word kFull = wordOf("FULL"), kHD = wordOf("HD"), kWeb = wordOf("WEB"), kDL = wordOf("DL");

// The end of a two-word tag (FULL HD, WEB-DL: one space or hyphen between) starting with `run`.
std::size_t pairEnd(std::string_view text, const Run& run, const Word& first, const Word& second) {
    if (run.word != first || run.end + 1 >= text.size()) return 0;
    char separator = text[run.end];
    if (separator != ' ' && separator != '-') return 0;
    Run next = runAt(text, run.end + 1);
    return next.word == second ? next.end : 0;
}

// Appends `text` to `out` with every tag that `tagEnd` recognises at a word start replaced by one space.
template <class TagEnd>
void appendReplacingTags(std::string& out, std::string_view text, TagEnd&& tagEnd) {
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isASCIIWord(static_cast<unsigned char>(text[i]))) {
            std::size_t end = i + 1;
            while (end < text.size() && !isASCIIWord(static_cast<unsigned char>(text[end]))) ++end;
            out.append(text, i, end - i);
            i = end;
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
    if (oneOf(run.word, kQualityWords)) return run.end;
    if (std::size_t end = pairEnd(text, run, kFull, kHD)) return end;
    return pairEnd(text, run, kWeb, kDL);
}

std::size_t languageTagEnd(std::string_view, const Run& run) {
    return oneOf(run.word, kLanguageWords) ? run.end : 0;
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
    for (std::size_t plus; (plus = text.find('+')) != std::string_view::npos; text.remove_prefix(plus + 1))
        out.append(text.substr(0, plus)).append(" plus ");
    out.append(text);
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

// Which steps of the key a kind takes, decided without comparing texts for each item.
struct KeyRules {
    bool spellsPlus = false;     // live, replay: "+" spelled out; others lose leading labels
    bool dropsLanguage = false;  // movie, series
};

KeyRules keyRulesOf(std::string_view kind) {
    KeyRules rules;
    switch (kind.size()) {
        case 4:
            rules.spellsPlus = kind == "live";
            break;
        case 5:
            rules.dropsLanguage = kind == "movie";
            break;
        case 6:
            rules.spellsPlus = kind == "replay";
            rules.dropsLanguage = kind == "series";
            break;
        default:
            break;
    }
    return rules;
}

constexpr auto kRank4 = wordsOf(std::array<std::string_view, 3>{"4K", "UHD", "2160P"});
constexpr auto kRank3 = wordsOf(std::array<std::string_view, 3>{"FHD", "1080P", "FULLHD"});
constexpr auto kRank2 = wordsOf(std::array<std::string_view, 2>{"HD", "720P"});
constexpr auto kRank1 = wordsOf(std::array<std::string_view, 2>{"SD", "480P"});

int rankOfWord(const Word& word) {
    if (word.size < 2 || word.size > 6) return 0;
    if (oneOf(word, kRank4)) return 4;
    if (oneOf(word, kRank3)) return 3;
    if (oneOf(word, kRank2)) return 2;
    if (oneOf(word, kRank1)) return 1;
    return 0;
}

// Upper-casing leaves the ASCII word runs of a text as they are unless it holds a letter whose
// capital is ASCII: U+0131 (dotless i) and U+017F (long s).
bool upperCasingReachesASCII(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xC4 && next == 0xB1) || (lead == 0xC5 && next == 0xBF)) return true;
    }
    return false;
}

// The rank of the tags in `text`, whose runs are compared upper-cased.
int rankOfRuns(std::string_view text) {
    int rank = 0;
    std::size_t i = 0;
    while (i < text.size() && rank < 4) {
        if (!isASCIIWord(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        Run run = runAt(text, i);
        rank = std::max(rank, rankOfWord(run.word));
        if (pairEnd(text, run, kFull, kHD)) rank = std::max(rank, 3);
        i = run.end;
    }
    return rank;
}

}  // namespace

void appendNorm(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII runs map byte for byte, so they are written in place.
        if (const std::size_t run = asciiRun(bytes + i, text.size() - i)) {
            const std::size_t at = out.size();
            out.resize(at + run);
            normaliseASCII(bytes + i, run, out.data() + at);
            i += run;
            continue;
        }
        i += appendNormalNonASCII(out, bytes + i, text.size() - i);
    }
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

void appendCanonicalKey(std::string& key, std::string_view kind, std::string_view name,
                        std::string_view releaseYear) {
    // Working texts reused from call to call: a list computes one key per item.
    struct WorkingTexts {
        std::string tagless, spelled, untagged, normalised;
    };
    auto& [tagless, spelled, untagged, normalised] = platform::ThreadObject<WorkingTexts>();
    std::string_view text;
    if (foldsOutsideASCII(name)) {
        tagless = titleByPatterns(kind, name);
        text = tagless;
    } else {
        const KeyRules rules = keyRulesOf(kind);
        tagless.clear();
        appendReplacingTags(tagless, name, qualityTagEnd);
        text = tagless;
        if (rules.spellsPlus) {
            spelled.clear();
            appendPlusSpelled(spelled, text);
            text = spelled;
        } else {
            text = withoutLeadingLabels(text);
        }
        if (rules.dropsLanguage) {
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

    key.reserve(key.size() + kind.size() + normalised.size() + 6);
    key.append(kind).append("|");
    appendTitlePart(key, normalised);
    key += '|';
    if (yearValue) {
        const char digits[4] = {
            static_cast<char>('0' + yearValue / 1000), static_cast<char>('0' + yearValue / 100 % 10),
            static_cast<char>('0' + yearValue / 10 % 10), static_cast<char>('0' + yearValue % 10)};
        key.append(digits, 4);
    }
}

std::string canonicalKey(std::string_view kind, std::string_view name, std::string_view releaseYear) {
    std::string key;
    appendCanonicalKey(key, kind, name, releaseYear);
    return key;
}

std::string canonicalMedia(const Media& media) {
    return canonicalKey(media.kind, media.name, media.year);
}

int qualityRankOfName(std::string_view name) {
    return upperCasingReachesASCII(name) ? rankOfRuns(upperCase(name)) : rankOfRuns(name);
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
