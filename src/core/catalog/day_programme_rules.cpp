/*
 * Classifies names and programme texts by fixed words, with the country test working on
 * upper-cased text and the sport test on normalised text.
 */
#include "core/catalog/day_programme_rules.hpp"

#include <algorithm>
#include <array>

#include "core/base/text.hpp"
#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// Matched as substrings, so each must be spelled the way norm leaves text.
constexpr std::array<std::string_view, 17> kSportWords{
    "sport",    "football", "match", "tennis",      "rugby", "basket", "cyclisme",  "formule 1", "grand prix",
    "handball", "hockey",   "boxe",  "championnat", "ligue", "dazn",   "eurosport", "bein"};

// The word anywhere, or the two-letter code opening the name as "XX|", "|XX" or "XX ".
bool marked(std::string_view upper, std::string_view word, std::string_view code) {
    if (upper.find(word) != std::string_view::npos) return true;
    // The code test reads three characters, so a bare "FR" is not recognised.
    if (upper.size() < 3) return false;
    const std::string_view head = upper.substr(0, 3);
    return (head.starts_with(code) && (head[2] == '|' || head[2] == ' ')) ||
           (head[0] == '|' && head.substr(1) == code);
}

}  // namespace

std::string country(std::string_view name) {
    const std::string upper = UpperASCII(name);
    // Belgium is tried first, so "BE| FRANCE 2" gives "BE".
    if (marked(upper, "BELGI", "BE")) return "BE";
    if (marked(upper, "FRANCE", "FR")) return "FR";
    return "";
}

bool isSport(std::string_view text) {
    const std::string normalised = norm(text);
    return std::any_of(kSportWords.begin(), kSportWords.end(),
                       [&](std::string_view word) { return normalised.find(word) != std::string::npos; });
}

}  // namespace vornex
