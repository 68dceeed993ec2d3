#include "core/catalog/day_programme_rules.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(ChannelCountry, NameRulesBelgiumFirst) {
    struct Case {
        std::string name, want;
    };
    const Case cases[] = {
        {"BELGIQUE", "BE"},
        {"Chaînes de Belgique", "BE"},  // contains BELGI once upper-cased
        {"Chaînes belges", ""},
        {"BE| RTL TVI", "BE"},
        {"|BE RTL", "BE"},
        {"be la une", "BE"},
        {"BE: RTL", ""},  // the third character is neither a space nor "|"
        {"BEIN SPORTS", ""},
        {"FR| TF1", "FR"},
        {"|FR TF1", "FR"},
        {"fr tf1", "FR"},
        {"FRANCE 2", "FR"},
        {"Canal France Belgique", "BE"},  // Belgium is tested first
        {"FR: TF1", ""},
        {"FRA TF1", ""},
        {"UK| BBC", ""},
        {"BE", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(country(c.name), c.want) << c.name;
}

TEST(SportTest, AnySportWordInTheNormalisedText) {
    struct Case {
        std::string text;
        bool want;
    };
    const Case cases[] = {
        {"Ligue 1 : Lyon – Marseille", true},
        {"Le Journal Sports ", true},
        {"Match des champions", true},
        {"FORMULE 1 : essais", true},
        {"Formule-1", true},      // the hyphen becomes a space
        {"Grand   Prix", false},  // words must be one space apart
        {"beIN Sports 1", true},
        {"Bo xe", false},
        {"Le Journal", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSport(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vornex
