#pragma once
// The package-wide text patterns, compiled once at start-up, and the numeric-identifier check.

#include <re2/re2.h>

#include <string_view>

namespace vornex {

struct Patterns {
    RE2 commandID{"^[a-f0-9]{32}$"};  // device commands and support request references
    RE2 digits{"^[0-9]+$"};           // numeric identifiers, range ids, year candidates
    RE2 qualityTag{R"((?i)\b(4K|UHD|FHD|FULL[ -]?HD|HD|SD|2160P|1080P|720P|480P|HEVC|H265|H264|X265|X264|WEB[ -]?DL|WEBRIP|BLURAY|REMUX)\b)"};
    RE2 languageTag{R"((?i)\b(VOSTFR|VOST|MULTI|TRUEFRENCH|FRENCH|VFQ|VFF|VF|VO)\b)"};
    RE2 otherRun{"[^a-z0-9]+"};       // runs of other characters in normalised titles
    RE2 yearInTitle{R"(\b(19|20)[0-9]{2}\b)"};
};

const Patterns& patterns();

// True when the whole text is one or more ASCII digits.
bool IsNumericID(std::string_view text);
// Throws Error("Identifiant de contenu invalide.") unless IsNumericID(text).
void CheckID(std::string_view text);

}  // namespace vornex
