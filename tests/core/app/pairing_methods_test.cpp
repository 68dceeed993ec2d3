// Sign-in from a telephone against the fake panel, whose control interface plays the telephone.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <regex>

#include "core/app/app_fixture.hpp"
#include "core/base/crypto.hpp"

namespace vornex {
namespace {

using testing::AppAgainstFake;

constexpr std::string_view kScenario = R"({
  "ranges": [{"id": "7", "name": "Gamme Or", "connection": {"url": "{base}/prov/main", "client_token": "t7"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "secret"}, {"username": "bob", "password": "pw"}]
})";
// The answer of pair.poll when no pairing is waiting: before a creation, after a completed sign-in
// and after a sign-in by password.
const std::string kRefreshQR = "Actualisez le QR code.";
const std::string kInvalidEnvelope = "Connexion chiffrée invalide.";

// The tests play both sides of a pairing: call() speaks as the application, approve() as the
// telephone. The sign-in happens in pair.poll, so an approval shows no effect until the next poll.
class PairingMethods : public AppAgainstFake {
protected:
    PairingMethods() : AppAgainstFake(kScenario) {}

    // The telephone scans the QR code's address and approves with these credentials.
    void approve(const Value& created, const std::string& user, const std::string& password,
                 std::string_view spoiler = "none") {
        fake->Control("pair/approve",
                      Value{{"url", created["url"]},
                            {"credentials", Value{{"server_id", "7"}, {"username", user}, {"password", password}}},
                            {"spoiler", spoiler}});
    }
    // Empty while no account is open, which is how the tests tell that a failed pairing signed
    // nothing in.
    std::string openAccount() { return Text(call("boot")["active"]); }
    // The bodies the panel received on a pairing route.
    std::vector<Value> panelBodies(std::string_view route) {
        std::vector<Value> bodies;
        // Panel routes share the path /VORNEX and differ by the parameter r, so the requests are
        // filtered on it.
        for (const auto& request : fake->Requests("/VORNEX"))
            if (request.Param("r") == std::string(route)) bodies.push_back(ParseJSON(request.body));
        return bodies;
    }
};

TEST_F(PairingMethods, TheTelephonesApprovalSignsInWithNoAccountOpen) {
    const Value created = call("pair.create");
    const std::string url = Text(created["url"]);
    std::smatch parts;
    // The id and the key sit after the #, a part of the address that HTTP clients do not send to
    // the server. The address needs a named string because the match results point into it, and
    // the assertion stops the test before missing groups are read.
    ASSERT_TRUE(std::regex_match(url, parts, std::regex(R"((.*)\?r=/pair#id=([0-9a-z]+)&key=([0-9a-f]{64}))")));
    EXPECT_EQ(parts[1].str(), fake->PanelURL());
    const std::string id = parts[2], key = parts[3];
    // The short code is what follows the first 26 characters of the id, in upper case: an id of 32
    // characters gives a code of 6.
    EXPECT_EQ(Text(created["code"]).size(), id.size() - 26);
    EXPECT_EQ(Text(created["code"]), [&] {
        std::string upper = id.substr(26);
        // toupper is undefined for negative values, which a plain char can hold, hence the cast.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_GT(Num(created["expires_at"]), Now());
    // The panel gets the key's hash, never the key.
    const Value sent = panelBodies("/api/pair/create").at(0);
    EXPECT_EQ(Text(sent["approve_hash"]), Hash(key));
    EXPECT_EQ(Text(sent["label"]), "VORNEX Linux");
    // The whole raw body is searched, so the key cannot slip through under another field either.
    EXPECT_EQ(fake->Requests("/VORNEX").at(0).body.find(key), std::string::npos);

    // Polling before the approval is an ordinary answer, not an error, and leaves the pairing in
    // place.
    EXPECT_TRUE(Flag(call("pair.poll")["pending"]));
    approve(created, "alice", "secret");
    const Value done = call("pair.poll");
    EXPECT_TRUE(Flag(done["connected"]));
    EXPECT_FALSE(Text(done["summary"]["active"]).empty());
    EXPECT_EQ(openAccount(), Text(done["summary"]["active"]));
    EXPECT_EQ(Text(done["summary"]["accounts"][0]["username"]), "alice");
    // Used once.
    EXPECT_EQ(failure("pair.poll"), kRefreshQR);
}

TEST_F(PairingMethods, NothingToPollBeforeACreationOrAfterASwitch) {
    EXPECT_EQ(failure("pair.poll"), kRefreshQR);
    call("pair.create");
    // Signing in by password drops the pairing that was waiting, so the poll answers as if none
    // had been created.
    login("7", "bob", "pw");
    EXPECT_EQ(failure("pair.poll"), kRefreshQR);
}

TEST_F(PairingMethods, WrongCredentialsKeepThePairingForCorrectedOnes) {
    const Value created = call("pair.create");
    approve(created, "alice", "wrong");
    // The refused credentials come to light at the poll. The pairing then goes back to pending, so
    // the same QR code can be approved again without a new creation.
    EXPECT_NE(failure("pair.poll").find("Identifiants refusés"), std::string::npos);
    EXPECT_EQ(openAccount(), "");
    EXPECT_TRUE(Flag(call("pair.poll")["pending"]));
    approve(created, "alice", "secret");
    EXPECT_TRUE(Flag(call("pair.poll")["connected"]));
}

TEST_F(PairingMethods, ASpoiledOrExpiredEnvelopeSignsNothingIn) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"wrong_label", kInvalidEnvelope},
        {"flipped_byte", kInvalidEnvelope},
        {"short_tag", kInvalidEnvelope},
        {"expired", "Le serveur répond HTTP 410. Réessayez ou consultez l’assistance."},
    };
    // Every case creates its own pairing, so no result depends on the one spoiled before it.
    for (const auto& [spoiler, message] : cases) {
        const Value created = call("pair.create");
        approve(created, "alice", "secret", spoiler);
        EXPECT_EQ(failure("pair.poll"), message) << spoiler;
        EXPECT_EQ(openAccount(), "") << spoiler;
        // Nothing may be left among the saved accounts either, beyond none being open.
        EXPECT_EQ(call("boot")["accounts"].size(), 0u) << spoiler;
    }
}

TEST_F(PairingMethods, ANewerCreationCancelsTheOneStillWaitingForThePanel) {
    // The fault applies once: the first creation waits 1.5 s for its answer while the second gets
    // through at once.
    fake->AddFault(Value{{"match", Value{{"route", "/api/pair/create"}}},
                         {"mode", "delay"},
                         {"delay_ms", 1500},
                         {"times", 1}});
    // The first creation runs on its own thread, and the loop below waits until the panel has
    // recorded its request. Without that wait the second creation could overtake it and there
    // would be nothing to cancel.
    auto first = std::async(std::launch::async, [this] { return failure("pair.create"); });
    while (panelBodies("/api/pair/create").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Value second = call("pair.create");
    // The overtaken caller gets an error, not an address whose pairing has been replaced.
    EXPECT_EQ(first.get(), "context canceled");
    approve(second, "alice", "secret");
    EXPECT_TRUE(Flag(call("pair.poll")["connected"]));
}

TEST_F(PairingMethods, APairingIDWithoutShortCodeGivesAnEmptyCode) {
    // The ids are shorter than 26 characters, exactly 26 and empty. Cutting at 26 without a length
    // check would throw for the first and the last.
    for (const char* id : {"abc", "0123456789abcdefghijklmnop", ""}) {
        fake->AddFault(Value{{"match", Value{{"route", "/api/pair/create"}}},
                             {"status", 200},
                             {"content_type", "application/json"},
                             {"body", std::string(R"({"id":")") + id + R"(","poll_token":"t","expires_at":99})"},
                             {"times", 1}});
        const Value created = call("pair.create");
        EXPECT_EQ(Text(created["code"]), "") << id;
        EXPECT_EQ(Num(created["expires_at"]), 99) << id;
        // The id goes into the address as the panel gave it, even when it is empty.
        EXPECT_NE(Text(created["url"]).find(std::string("#id=") + id + "&key="), std::string::npos) << id;
    }
}

}  // namespace
}  // namespace vornex
