/*
 * Exercises the lookup of the public address and its network operator, first as a pure text filter
 * and then over HTTP against fake services. Inspect asks the echo service for an address and, if
 * it is public, asks the directory service who runs it. The last tests call the inner steps
 * directly, because the layers fail differently: probeJSON throws an error with a fixed text,
 * while address and networkOperator turn a failure into an empty string.
 */
#include "core/panel/network_probe.hpp"

#include <gtest/gtest.h>

#include "core/support/error_of.hpp"
#include "support/fake_services.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;
using testing::FakeServices;

// The two texts separate the stages of a request: this one stands for no client or a status such
// as 503 or 204, the next for a 200 answer whose body cannot be used.
constexpr const char* kUnavailable = "Service réseau indisponible.";
constexpr const char* kInvalid = "Réponse réseau invalide.";

TEST(PublicIP, KeepsOnlyGlobalAddressesOfTheAskedFamily) {
    struct Case {
        std::string text;
        int family;
        std::string expected;
    };
    const Case cases[] = {
        {" 203.0.113.7\n", 4, "203.0.113.7"},
        {"203.0.113.7", 6, ""},
        {"192.168.1.10", 4, ""},
        {"10.1.2.3", 4, ""},
        {"172.16.0.1", 4, ""},
        {"172.32.0.1", 4, "172.32.0.1"},
        {"127.0.0.1", 4, ""},
        {"0.0.0.0", 4, ""},
        {"169.254.1.1", 4, ""},
        {"224.0.0.1", 4, ""},
        {"255.255.255.255", 4, ""},
        {"::ffff:203.0.113.7", 4, ""},
        {"::ffff:203.0.113.7", 6, ""},
        {"2001:DB8:0:0::1", 6, "2001:db8::1"},
        {"2001:db8::1", 4, ""},
        {"2001:db8::1%eth0", 6, ""},
        {"fe80::1", 6, ""},
        {"fd00::1", 6, ""},
        {"::1", 6, ""},
        {"ff02::1", 6, ""},
        {"", 4, ""},
        {"not an address", 4, ""},
        {"203.0.113", 4, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(publicIP(c.text, c.family), c.expected) << c.text << " / " << c.family;
}

class ProbeAgainstFake : public ::testing::Test {
protected:
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        // The entries cover the clean-up of operator names. " Orange " and "Orange" merge after
        // trimming, 5410 without a holder falls back to AS5410, and the zero number and the plain
        // string are dropped, which leaves "Orange / AS5410".
        fake = std::make_unique<FakeServices>(R"({"outside": {"ip": "203.0.113.7", "asns": [
            {"asn": 3215, "holder": " Orange "}, {"asn": 3215, "holder": "Orange"},
            {"asn": 5410, "holder": ""}, {"asn": 0, "holder": ""}, "not an entry"]}})");
        Settings settings;
        settings.ipEchoURL = fake->Base() + "/ip-echo";
        // The base ends in a slash here, yet the directory request is expected at
        // /data/prefix-overview/data.json.
        settings.directoryURL = fake->Base() + "/";
        probe = NewNetworkProbe(settings);
    }

    std::unique_ptr<FakeServices> fake;
    std::shared_ptr<NetworkProbe> probe;
    Context context;
};

TEST_F(ProbeAgainstFake, InspectFindsTheAddressAndEachOperatorOnce) {
    const NetworkInfo info = probe->Inspect(context);
    EXPECT_EQ(info.IPv4, "203.0.113.7");
    EXPECT_EQ(info.ISP4, "Orange / AS5410");
    EXPECT_EQ(info.ISP, "Orange / AS5410");
    EXPECT_EQ(info.IPv6, "");  // no IPv6 lookup is configured
    EXPECT_EQ(info.ISP6, "");
    EXPECT_GT(info.CheckedAt, 0);

    const auto echo = fake->Requests("/ip-echo");
    // The count is asserted and not just expected, since echo[0] below would be out of range on an
    // empty list.
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].Param("format"), "json");
    EXPECT_EQ(echo[0].Header("Accept"), "application/json");
    EXPECT_EQ(echo[0].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(echo[0].Header("User-Agent"), "VORNEX/1.0.0 (Windows)");
    const auto directory = fake->Requests("/data/prefix-overview/data.json");
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(directory[0].Param("resource"), "203.0.113.7");
}

TEST_F(ProbeAgainstFake, AnAddressThatIsNotPublicIsLeftEmptyAndNotLookedUp) {
    for (const char* ip : {"192.168.1.10", "::ffff:203.0.113.7", "garbage"}) {
        fake->Control("outside", {{"ip", ip}});
        // Clearing the log keeps requests of the previous address out of the check for directory
        // lookups below.
        fake->ClearRequests();
        const NetworkInfo info = probe->Inspect(context);
        EXPECT_EQ(info.IPv4, "") << ip;
        EXPECT_EQ(info.ISP, "") << ip;
        EXPECT_TRUE(fake->Requests("/data/").empty()) << ip;
    }
}

TEST_F(ProbeAgainstFake, ProbeJSONRefusesWhatIsNotASmallObject) {
    const std::string echo = probe->IPv4URL;
    // A missing client is reported like an unreachable service instead of being dereferenced.
    EXPECT_EQ(ErrorOf([&] { probeJSON(context, nullptr, echo); }), kUnavailable);

    struct Case {
        Value fault;
        std::string expected;  // "" when the answer is accepted
    };
    // The JSON around the padding takes 29 bytes, so 65507 letters bring the body to exactly
    // 65536. The oversized case asks for 65537, one byte past the limit.
    const std::string pad(65536 - std::string(R"({"ip":"203.0.113.9","pad":""})").size(), 'a');
    const Case cases[] = {
        {Value{{"mode", "status"}, {"status", 503}}, kUnavailable},
        {Value{{"mode", "status"}, {"status", 204}, {"body", ""}}, kUnavailable},
        {Value{{"mode", "non_json"}, {"status", 200}}, kInvalid},
        {Value{{"mode", "status"}, {"status", 200}, {"body", "[1, 2]"}}, kInvalid},
        {Value{{"mode", "oversized"}, {"status", 200}, {"size", 65537}}, kInvalid},
        {Value{{"mode", "close_mid_body"}, {"cut_after", 3}}, kInvalid},
        // Exactly 64 KiB is still read.
        {Value{{"mode", "status"}, {"status", 200}, {"body", R"({"ip":"203.0.113.9","pad":")" + pad + "\"}"}},
         ""},
    };
    for (const auto& c : cases) {
        Value fault = c.fault;
        fault.set("match", Value{{"path", "/ip-echo"}});
        // One use per fault: the single request of this round consumes it, so it cannot spill into
        // the next case.
        fault.set("times", 1);
        fake->AddFault(fault);
        if (c.expected.empty()) {
            EXPECT_EQ(Text(probeJSON(context, probe->IPv4.get(), echo)["ip"]), "203.0.113.9");
        } else {
            EXPECT_EQ(ErrorOf([&] { probeJSON(context, probe->IPv4.get(), echo); }), c.expected)
                << EncodeJSON(c.fault);
        }
    }
    // Each failure of the echo is an empty address, not an error.
    fake->AddFault(Value{{"match", Value{{"path", "/ip-echo"}}}, {"mode", "status"}, {"times", 1}});
    EXPECT_EQ(probe->address(context, 4), "");
    // The fault is used up, so this call reaches the echo again: the earlier failure must not be
    // remembered.
    EXPECT_EQ(probe->address(context, 4), "203.0.113.7");
}

// An exception from networkOperator would fail this test, so a broken directory has to end as an
// empty operator name.
TEST_F(ProbeAgainstFake, AFailedDirectoryGivesNoOperator) {
    fake->AddFault(Value{{"match", Value{{"path_prefix", "/data/"}}}, {"mode", "status"}});
    EXPECT_EQ(probe->networkOperator(context, "203.0.113.7"), "");
    EXPECT_EQ(probe->networkOperator(context, ""), "");
}

}  // namespace
}  // namespace vornex
