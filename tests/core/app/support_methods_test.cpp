/*
 * Runs the support methods against the fake panel, from opening a ticket to reading the adviser's
 * answer. Each test checks two sides: what the page gets back from `call`, and what the panel
 * received, which `panelBodies` extracts from the request log. The client key kept in the
 * account's preferences ties the two together, since the panel is sent that key with ticket
 * requests. Request references make a repeated send harmless, and `fake->Control` plays the
 * adviser's part.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/app/catalog_fixture.hpp"

namespace vornex {
namespace {

using SupportMethods = testing::CatalogAppTest;
// A well-formed reference: 32 lowercase hexadecimal digits.
constexpr const char* kReference = "0123456789abcdef0123456789abcdef";
constexpr const char* kNeedsPanelUpdate =
    "L’assistance Linux nécessite la mise à jour du panel. Installez le correctif fourni, puis réessayez.";

// The body of every request the fake received on a panel route, oldest first.
std::vector<Value> panelBodies(const testing::FakeServices& fake, std::string_view route) {
    std::vector<Value> bodies;
    // Panel requests share one path and name their route in the `r` parameter, so the path alone
    // cannot tell them apart.
    for (const auto& call : fake.Requests("/VORNEX"))
        if (call.Param("r") == std::string(route)) bodies.push_back(ParseJSON(call.body));
    return bodies;
}

TEST_F(SupportMethods, TheFirstCallMakesTheClientKeyAndLaterCallsKeepIt) {
    // Starts from an account without a key, so that the first call has to create one.
    changePrefs([](Preferences& p) { p.inbox.clear(); });
    EXPECT_TRUE(call("support.list").list().empty());
    const std::string key = prefs().inbox;
    // The key is 64 lowercase hexadecimal digits, twice the length of a request reference.
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}")));
    call("support.list");
    const auto bodies = panelBodies(*fake, "/api/support/list");
    // Stops the test here on a wrong count, because the next lines index both bodies.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(Text(bodies[0]["client_key"]), key);
    EXPECT_EQ(Text(bodies[1]["client_key"]), key);

    // Another account of this computer has a key of its own.
    const std::string other = Text(signIn("bob")["active"]);
    call("support.list");
    EXPECT_NE(book->Profile(other)->prefs.inbox, key);
    EXPECT_EQ(Text(panelBodies(*fake, "/api/support/list").back()["client_key"]),
              book->Profile(other)->prefs.inbox);
}

TEST_F(SupportMethods, ATicketFromRequestToTheAdvisersAnswer) {
    const Value services = call("support.services");
    ASSERT_GE(services.size(), 1u);
    const Value service = services[0]["id"];
    // The page's own client key and user name never reach the panel.
    const Value created = call("support.create", Value{{"service_id", service},
                                                       {"message", "La chaîne 12 coupe."},
                                                       {"request_id", kReference},
                                                       {"client_key", "page"},
                                                       {"username", "mallory"}});
    const std::string id = Text(created["id"]);
    // Creating a ticket posts to /api/report, not to a route under /api/support.
    const Value sent = panelBodies(*fake, "/api/report").back();
    EXPECT_EQ(Text(sent["client_key"]), prefs().inbox);
    EXPECT_EQ(Text(sent["username"]), "alice");
    EXPECT_EQ(Text(sent["request_id"]), kReference);

    const Value list = call("support.list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Text(list[0]["id"]), id);
    EXPECT_EQ(Text(list[0]["last_message"]), "La chaîne 12 coupe.");

    // The adviser's answer is placed in the fake directly, between the request and the user's
    // reply, which fixes the order checked below.
    fake->Control("support/answer", Value{{"id", created["id"]}, {"message", "Essayez la version HD."}});
    call("support.reply", Value{{"id", created["id"]}, {"message", "Merci, ça marche."}});
    const Value thread = call("support.get", Value{{"id", created["id"]}});
    EXPECT_EQ(Text(thread["status"]), "Ouvert");
    // Three messages in order: the opening request at 0, the adviser's answer at 1 and the user's
    // reply at 2.
    ASSERT_EQ(thread["messages"].size(), 3u);
    EXPECT_EQ(Text(thread["messages"][1]["sender"]), "admin");
    EXPECT_EQ(Text(thread["messages"][1]["message"]), "Essayez la version HD.");
    EXPECT_EQ(Text(thread["messages"][2]["message"]), "Merci, ça marche.");
    // A reply without reference went out with a fresh one.
    EXPECT_TRUE(std::regex_match(Text(panelBodies(*fake, "/api/support/reply").back()["request_id"]),
                                 std::regex("[0-9a-f]{32}")));

    fake->Control("support/status", Value{{"id", created["id"]}, {"status", "Résolu"}});
    EXPECT_EQ(Text(call("support.get", Value{{"id", created["id"]}})["status"]), "Résolu");
}

TEST_F(SupportMethods, TheSameMessageSentTwiceIsRecordedOnce) {
    const Value request{{"service_id", 1}, {"message", "Bonjour"}, {"request_id", kReference}};
    const Value first = call("support.create", request);
    // The repeat must return the same answer as the first send, so a page that retries after a
    // lost response still gets its ticket.
    EXPECT_EQ(call("support.create", request), first);
    EXPECT_EQ(call("support.list").size(), 1u);

    // A reference of its own: reusing the one from the creation would not show that replies are
    // matched separately.
    const Value reply{
        {"id", first["id"]}, {"message", "Encore moi"}, {"request_id", "ffffffffffffffffffffffffffffffff"}};
    call("support.reply", reply);
    call("support.reply", reply);
    // The opening message plus one reply; a reply recorded twice would give three.
    EXPECT_EQ(call("support.get", Value{{"id", first["id"]}})["messages"].size(), 2u);
}

TEST_F(SupportMethods, AnOlderRequestIsRecoveredWithItsTrackingCode) {
    // The ticket is opened inside the fake, without this account's client key, so the application
    // has to claim it by code before it can read it.
    const Value opened =
        fake->Control("support/ticket", Value{{"service", "Abonnement"}, {"message", "Ancienne"}});
    // An unknown code is the panel's refusal: its 404 comes back as the general server message.
    EXPECT_EQ(failure("support.claim", Value{{"code", "SUIVI-0"}}),
              "Le serveur répond HTTP 404. Réessayez ou consultez l’assistance.");
    const Value claimed = call("support.claim", Value{{"code", opened["code"]}});
    EXPECT_EQ(Text(claimed["id"]), Text(opened["id"]));
    EXPECT_EQ(Text(call("support.get", Value{{"id", claimed["id"]}})["messages"][0]["message"]), "Ancienne");
}

TEST_F(SupportMethods, AMalformedReferenceIsRefusedBeforeAnythingIsSent) {
    // Three ways to miss the format: uppercase digits, 31 digits instead of 32, and a text far too
    // short.
    for (const char* reference :
         {"0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde", "x"}) {
        // Emptied on each round, so the check at the end covers both the reply and the creation
        // tried with this reference.
        fake->ClearRequests();
        EXPECT_EQ(failure("support.reply", Value{{"id", 1}, {"message", "m"}, {"request_id", reference}}),
                  "Référence d’envoi invalide.")
            << reference;
        EXPECT_EQ(
            failure("support.create", Value{{"service_id", 1}, {"message", "m"}, {"request_id", reference}}),
            "Référence d’envoi invalide.");
        EXPECT_TRUE(fake->Requests("/VORNEX").empty());
    }
}

TEST_F(SupportMethods, APanelThatRefusesTheClientAsksForItsUpdate) {
    // The fault covers the whole panel area, so a 401 must give the same advice whether the call
    // reads or writes.
    fake->AddFault(Value{{"match", Value{{"area", "panel"}}}, {"status", 401}});
    EXPECT_EQ(failure("support.services"), kNeedsPanelUpdate);
    EXPECT_EQ(failure("support.list"), kNeedsPanelUpdate);
    EXPECT_EQ(failure("support.create", Value{{"service_id", 1}, {"message", "m"}}), kNeedsPanelUpdate);
}

TEST_F(SupportMethods, OnlyTheServiceListNeedsNoAccount) {
    call("logout");
    EXPECT_GE(call("support.services").size(), 1u);
    // The methods are called without arguments, yet the missing account is what they report: that
    // check comes before any look at the id, code or message.
    for (const char* method :
         {"support.list", "support.get", "support.claim", "support.reply", "support.create"})
        EXPECT_EQ(failure(method), "Choisissez un compte enregistré ou connectez-vous.") << method;
}

}  // namespace
}  // namespace vornex
