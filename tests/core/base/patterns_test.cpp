/*
 * Runs short texts against the shared RE2 patterns and the numeric ID check, with rows on both
 * sides of each boundary. Matching uses PartialMatch, which accepts a hit anywhere in the text, so
 * any anchoring a row expects has to be in the pattern itself. IsNumericID and CheckID are held to
 * the same verdict, the latter turning a refusal into an Error.
 */
#include "core/base/patterns.hpp"

#include <gtest/gtest.h>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

TEST(Patterns, MatchWhatTheyServe) {
    const auto& p = patterns();
    struct Case {
        // A reference, because RE2 objects cannot be copied.
        const RE2& pattern;
        const char* text;
        bool matches;
    };
    // The 33-character row contains a valid run of 32, so commandID must be anchored at both ends.
    // For digits, a trailing newline is enough to refuse. The years 1899 and 2100 lie just outside
    // the accepted range, and 12019 fails because a digit touches the year.
    const Case cases[] = {
        {p.commandID, "0123456789abcdef0123456789abcdef", true},
        {p.commandID, "0123456789ABCDEF0123456789abcdef", false},
        {p.commandID, "0123456789abcdef0123456789abcde", false},
        {p.commandID, "0123456789abcdef0123456789abcdef0", false},
        {p.commandID, "0123456789abcdef0123456789abcdeg", false},

        {p.digits, "2019", true},
        {p.digits, "", false},
        {p.digits, "20a", false},
        {p.digits, "12\n", false},

        {p.qualityTag, "Film 4K", true},
        {p.qualityTag, "4KIDS", false},
        {p.qualityTag, "Movie.1080p.mkv", true},
        {p.qualityTag, "Série Full HD", true},
        {p.qualityTag, "FULL-HD", true},
        {p.qualityTag, "Title WEB-DL", true},
        {p.qualityTag, "Title webrip", true},
        {p.qualityTag, "HDR", false},
        {p.qualityTag, "SHD", false},
        {p.qualityTag, "Shadow", false},

        {p.languageTag, "Film VOSTFR", true},
        {p.languageTag, "Film (multi)", true},
        {p.languageTag, "vf", true},
        {p.languageTag, "FRENCHY", false},
        {p.languageTag, "VOX", false},

        {p.otherRun, "a-b", true},
        {p.otherRun, "AB", true},
        {p.otherRun, "ab12", false},

        {p.yearInTitle, "Film (2019)", true},
        {p.yearInTitle, "Film 1999", true},
        {p.yearInTitle, "12019", false},
        {p.yearInTitle, "2019a", false},
        {p.yearInTitle, "1899", false},
        {p.yearInTitle, "2100", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RE2::PartialMatch(c.text, c.pattern), c.matches) << c.pattern.pattern() << " on " << c.text;
    }
}

TEST(Patterns, QualityTagCapturesTheTag) {
    std::string tag;
    // PartialMatch fills tag from the first capturing group, so a group added ahead of it in the
    // pattern would change what callers receive.
    ASSERT_TRUE(RE2::PartialMatch("Dune Part Two 2160p HEVC", patterns().qualityTag, &tag));
    EXPECT_EQ(tag, "2160p");
}

TEST(CheckID, AcceptsOnlyASCIIDigits) {
    // The 20-digit row exceeds a signed 64-bit integer, so the check must look at characters and
    // not convert.
    for (const char* text : {"0", "42", "0123", "12345678901234567890"}) {
        EXPECT_TRUE(IsNumericID(text)) << text;
        EXPECT_NO_THROW(CheckID(text)) << text;
    }
    // The last row holds digits from another script, which are not ASCII.
    for (const char* text : {"", "12a", "-3", "+3", " 1", "1 ", "1\n", "1.0", "١٢"}) {
        EXPECT_FALSE(IsNumericID(text)) << text;
        try {
            CheckID(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Identifiant de contenu invalide.");
        }
    }
}

}  // namespace
}  // namespace vornex
