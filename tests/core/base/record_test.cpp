/*
 * Converts sample structs to Value and back through their Fields lists, which pair each JSON key
 * with a member and say whether an empty one is left out. ToValue output is compared as encoded
 * text, and FromValue results are compared as whole structs. Decoding is tolerant of null, absent
 * and unknown keys but strict about types and ranges, where it throws RecordError.
 */
#include "core/base/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vornex {
namespace {

// Serves both as a direct member and as a map value. The defaulted equality compares every member,
// so a round trip cannot lose one unnoticed.
struct Route {
    std::string url;
    int weight = 0;
    friend bool operator==(const Route&, const Route&) = default;
};

// Has one member for each kind of field under test. The initial values matter, since they are what
// a missing key leaves behind, and so does the member order, since the round-trip test fills the
// struct by position.
struct Server {
    std::string serverID;
    std::int64_t expiresAt = 0;
    std::uint16_t port = 0;
    double ratio = 0;
    bool maintenance = false;
    std::vector<std::string> fallbackURLs;
    std::map<std::string, Route> routes;
    Route primary;
    Value extra;
    friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace

// The unnamed namespace is closed above because a specialisation must be declared in a namespace
// that encloses its template.
template <>
struct Fields<Route> {
    static constexpr auto list = std::tuple{
        Field{"url", &Route::url},
        Field{"weight", &Route::weight, Omit::WhenEmpty},
    };
};

template <>
struct Fields<Server> {
    // Entries without Omit::WhenEmpty are written even when empty. The order here does not show in
    // the text, because the encoded keys are sorted.
    static constexpr auto list = std::tuple{
        Field{"server_id", &Server::serverID},
        Field{"expires_at", &Server::expiresAt},
        Field{"port", &Server::port, Omit::WhenEmpty},
        Field{"ratio", &Server::ratio, Omit::WhenEmpty},
        Field{"maintenance", &Server::maintenance, Omit::WhenEmpty},
        Field{"fallback_urls", &Server::fallbackURLs, Omit::WhenEmpty},
        Field{"routes", &Server::routes, Omit::WhenEmpty},
        Field{"primary", &Server::primary},
        Field{"extra", &Server::extra, Omit::WhenEmpty},
    };
};

namespace {

// Literal numbers reach FromValue with their exact digits, so range checks near 2^63 are not
// blurred by rounding to a double.
Server decode(const char* json) {
    return FromValue<Server>(ParseJSON(json, Numbers::KeepLiteral));
}

TEST(Record, RoundTripsThroughJSON) {
    // The primary route has weight 0, so its JSON has no weight key and decoding must get the 0
    // back from the member's initial value.
    Server server{"s1",
                  1700000000123,
                  8080,
                  0.25,
                  true,
                  {"http://a", "http://b"},
                  {{"x", Route{"http://x", 2}}},
                  Route{"http://p", 0},
                  Value{{"k", "v"}}};
    std::string json = EncodeJSON(ToValue(server));
    EXPECT_EQ(json,
              R"({"expires_at":1700000000123,"extra":{"k":"v"},"fallback_urls":["http://a","http://b"],)"
              R"("maintenance":true,"port":8080,"primary":{"url":"http://p"},"ratio":0.25,)"
              R"("routes":{"x":{"url":"http://x","weight":2}},"server_id":"s1"})");
    EXPECT_EQ(decode(json.c_str()), server);
    EXPECT_EQ(FromValue<Server>(clone(ToValue(server))), server);  // numbers as doubles decode too
}

TEST(Record, OmitsEmptyMembersOnlyWhereAsked) {
    // An empty primary still appears, as its entry has no omit flag, and the same rule inside
    // Route keeps url but drops weight.
    EXPECT_EQ(EncodeJSON(ToValue(Server{})), R"({"expires_at":0,"primary":{"url":""},"server_id":""})");
}

TEST(Record, LeavesMembersForNullAndAbsentKeysAndIgnoresUnknownOnes) {
    Server server = decode(R"({"server_id":null,"expires_at":5,"unknown":[1,2],"primary":{"weight":null}})");
    EXPECT_EQ(server.serverID, "");
    EXPECT_EQ(server.expiresAt, 5);
    EXPECT_EQ(server.primary, Route{});
    EXPECT_TRUE(server.extra.isNull());
}

TEST(Record, RefusesWrongTypesNamingTheKey) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Out-of-range integers are refused, not clamped as Num does: 65536 is one above the 16-bit
    // maximum. The literal 1e3 is refused although it equals 1000, because its spelling is not an
    // integer. A bad list element is reported under the key of its list, and a nested record names
    // its inner key, url, without a path.
    const Case cases[] = {
        {R"({"server_id":12})", "Champ « server_id » : texte attendu."},
        {R"({"expires_at":2.5})", "Champ « expires_at » : entier attendu."},
        {R"({"expires_at":1e3})", "Champ « expires_at » : entier attendu."},
        {R"({"expires_at":"5"})", "Champ « expires_at » : entier attendu."},
        {R"({"expires_at":9223372036854775808})", "Champ « expires_at » : entier attendu."},
        {R"({"port":65536})", "Champ « port » : entier attendu."},
        {R"({"port":-1})", "Champ « port » : entier positif attendu."},
        {R"({"ratio":"0.5"})", "Champ « ratio » : nombre attendu."},
        {R"({"ratio":1e400})", "Champ « ratio » : nombre attendu."},
        {R"({"maintenance":1})", "Champ « maintenance » : booléen attendu."},
        {R"({"fallback_urls":"http://a"})", "Champ « fallback_urls » : liste attendue."},
        {R"({"fallback_urls":["a",1]})", "Champ « fallback_urls » : texte attendu."},
        {R"({"routes":[]})", "Champ « routes » : objet attendu."},
        {R"({"primary":{"url":false}})", "Champ « url » : texte attendu."},
        {"[]", "Objet attendu."},
    };
    for (const auto& c : cases) {
        try {
            decode(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const RecordError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.json;
        }
    }
}

TEST(Record, AcceptsIntegersInEveryNumberForm) {
    // The magnitude here is 2^63, one more than INT64_MAX, so parsing the digits as a positive
    // number and then negating would overflow.
    EXPECT_EQ(decode(R"({"expires_at":-9223372036854775808})").expiresAt, INT64_MIN);
    EXPECT_EQ(FromValue<Server>(Value{{"expires_at", 3.0}}).expiresAt, 3);
    EXPECT_EQ(FromValue<Server>(Value{{"expires_at", 7}}).expiresAt, 7);
    EXPECT_EQ(FromValue<Route>(ParseJSON(R"({"weight":-2147483648})", Numbers::KeepLiteral)).weight,
              INT32_MIN);
    // One below the 32-bit minimum, to show that the limit follows the member's own type.
    EXPECT_THROW(FromValue<Route>(ParseJSON(R"({"weight":-2147483649})", Numbers::KeepLiteral)), RecordError);
    // This double is exactly 2^63. INT64_MAX rounds to the same double, so a simple "not greater
    // than" comparison would let it through.
    EXPECT_THROW(FromValue<Server>(Value{{"expires_at", 9223372036854775808.0}}), RecordError);
}

}  // namespace
}  // namespace vornex
