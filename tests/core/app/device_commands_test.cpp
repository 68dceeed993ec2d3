// The panel's commands to this installation, polled through device.commands.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/app/accounts.hpp"
#include "core/app/playback_fixture.hpp"
#include "core/panel/device_commands.hpp"
#include "core/panel/identity_file.hpp"

namespace vornex::testing {
namespace {

constexpr const char* kInvalidCommand = "Commande d’appareil invalide.";

// Signs in as alice through the base fixture, then queues commands on the fake panel for the next
// device.commands call to fetch.
class DeviceCommands : public PlaybackAppTest {
protected:
    // Builds a well-formed removal by default; the malformed cases pass one bad argument each.
    Value removal(const std::string& id, const std::string& user, const std::string& server = "1") {
        return Value{{"type", "remove_account"}, {"id", id}, {"server_id", server}, {"username", user}};
    }
    // Commands are queued under this installation's identifier, the one the poll sends.
    void queue(const Value& command) {
        fake->Control("device-command", Value{{"installation_id", app->identity().ID}, {"command", command}});
    }
    Value acknowledgements() { return fake->Report("presence")["acknowledgements"]; }
    std::vector<std::string> savedUsers() {
        std::vector<std::string> users;
        for (const Profile& profile : book->Snapshot().profiles) users.push_back(profile.username);
        return users;
    }
    // Two valid command identifiers of 32 lower-case hexadecimal characters, distinct so that
    // their order can be checked.
    const std::string first = std::string(32, 'a');
    const std::string second = std::string(32, 'b');
};

TEST_F(DeviceCommands, NoCommandChangesNothing) {
    const Value answer = call("device.commands");
    EXPECT_FALSE(Flag(answer["accounts_changed"]));
    EXPECT_FALSE(Flag(answer["account_removed"]));
    EXPECT_EQ(Text(answer["summary"]["active"]), accountID);
    // The poll carries the installation stored in presence.dat.
    const auto polls = fake->Requests();
    const PresenceIdentity stored = ReadIdentity(PresenceFile(book->path()), *book->protector()).identity;
    // Without this flag the test would pass even if no poll had been sent, since the checks sit
    // inside the loop.
    bool polled = false;
    for (const auto& request : polls) {
        if (request.Param("r") != "/api/device/commands/poll") continue;
        const Value body = ParseJSON(request.body);
        EXPECT_EQ(Text(body["installation_id"]), stored.ID);
        EXPECT_EQ(Text(body["installation_key"]), stored.Key);
        polled = true;
    }
    EXPECT_TRUE(polled);
}

TEST_F(DeviceCommands, UnknownCommandsAreNeitherAppliedNorAcknowledged) {
    queue(Value{{"type", "reboot"}, {"id", first}});
    queue(Value("not an object"));
    const Value answer = call("device.commands");
    // accounts_changed is true as soon as commands arrived, even though these two changed no
    // account. account_removed is the narrower flag: it tells that the open account went.
    EXPECT_TRUE(Flag(answer["accounts_changed"]));
    EXPECT_FALSE(Flag(answer["account_removed"]));
    EXPECT_EQ(Text(answer["summary"]["active"]), accountID);
    EXPECT_EQ(acknowledgements().size(), 0u);
}

TEST_F(DeviceCommands, RemovingTheOpenAccountStopsPlaybackAndClosesIt) {
    call("play", Value{{"kind", "live"}, {"id", "11"}});
    // Signing in and starting the channel may already have stopped the player, so the count is
    // compared with this value and not with zero.
    const int stopsBefore = player->Stops();
    queue(removal(first, "alice"));
    const Value answer = call("device.commands");
    EXPECT_TRUE(Flag(answer["account_removed"]));
    EXPECT_TRUE(Flag(answer["accounts_changed"]));
    EXPECT_EQ(Text(answer["summary"]["active"]), "");
    EXPECT_EQ(answer["summary"]["accounts"].size(), 0u);
    EXPECT_GT(player->Stops(), stopsBefore);
    EXPECT_FALSE(app->hasSession());
    EXPECT_EQ(book->Snapshot().active, "");
    // The identifier is kept in the book, so the same command can be recognised if it is delivered
    // again.
    EXPECT_EQ(book->Snapshot().deviceCommands, std::vector<std::string>{first});
    ASSERT_EQ(acknowledgements().size(), 1u);
    EXPECT_EQ(Text(acknowledgements()[0]["id"]), first);
}

TEST_F(DeviceCommands, ACommandDeliveredTwiceRemovesOnce) {
    // The first acknowledgement is lost: the panel sends the command again at the next poll.
    fake->AddFault(Value{{"match", Value{{"route", "/api/device/commands/ack"}}}, {"times", 1}});
    queue(removal(first, "alice"));
    queue(removal(second, "bob"));
    const Value lost = call("device.commands");
    EXPECT_TRUE(Flag(lost["account_removed"]));
    // The removal and its identifier are stored before the acknowledgement is sent. When that
    // fails, processing ends there, so the second command is not recorded yet.
    EXPECT_EQ(book->Snapshot().deviceCommands, std::vector<std::string>{first});  // bob's waits

    login("1", "alice", "pw");  // signed in again meanwhile
    const Value again = call("device.commands");
    // The identifier is already in the book, so the repeated command is acknowledged without
    // removing the account that has just been added again.
    EXPECT_FALSE(Flag(again["account_removed"]));
    EXPECT_EQ(Text(again["summary"]["active"]), AccountID("1", "alice"));
    EXPECT_EQ(savedUsers(), std::vector<std::string>{"alice"});
    // The second identifier is recorded although no account named bob exists: a removal that finds
    // nothing still counts as done.
    EXPECT_EQ(book->Snapshot().deviceCommands, (std::vector<std::string>{first, second}));
    EXPECT_EQ(acknowledgements().size(), 2u);
}

TEST_F(DeviceCommands, ASavedAccountThatIsNotOpenGoesWithoutTouchingPlayback) {
    // Copying alice's profile gives a complete one; the identifier and name then change together,
    // with spaces around the name.
    Profile bob = *book->Profile(accountID);
    bob.id = AccountID("1", " bob ");
    bob.username = " bob ";
    book->Change(Save(bob, false));
    call("play", Value{{"kind", "live"}, {"id", "11"}});
    const int stops = player->Stops();

    queue(removal(first, " bob"));  // a name with spaces of its own names nobody
    queue(removal(second, "bob"));  // the stored name is compared trimmed
    const Value answer = call("device.commands");
    EXPECT_FALSE(Flag(answer["account_removed"]));
    // The first command matches nobody and the second removes bob. Both are acknowledged below, so
    // neither comes back.
    EXPECT_EQ(savedUsers(), std::vector<std::string>{"alice"});
    EXPECT_EQ(player->Stops(), stops);
    EXPECT_TRUE(Flag(call("player.state")["state"]["playing"]));
    EXPECT_EQ(acknowledgements().size(), 2u);
}

TEST_F(DeviceCommands, AMalformedCommandIsRefusedAndHoldsTheOthersBack) {
    // In order: upper-case letters in the identifier, 31 characters instead of 32, a server that
    // is not a number, an empty server, an empty user name, and an identifier given as a number.
    const Value malformed[] = {
        removal("ABCDEF" + std::string(26, '0'), "alice"),
        removal(first.substr(1), "alice"),
        removal(first, "alice", "1a"),
        removal(first, "alice", ""),
        removal(first, ""),
        Value{{"type", "remove_account"}, {"id", 42}, {"server_id", "1"}, {"username", "alice"}},
    };
    for (const Value& command : malformed) {
        // Starts each case from a reset fake, so one case's commands and acknowledgements do not
        // count in the next.
        fake->Control("reset");
        queue(command);
        queue(removal(second, "alice"));
        // The valid removal queued second would delete alice if it ran, so the checks below also
        // show that the bad command stopped the whole batch.
        EXPECT_EQ(failure("device.commands"), kInvalidCommand) << EncodeJSON(command);
        EXPECT_EQ(savedUsers(), std::vector<std::string>{"alice"});
        EXPECT_TRUE(app->hasSession());
        EXPECT_TRUE(book->Snapshot().deviceCommands.empty());
        EXPECT_EQ(acknowledgements().size(), 0u);
    }
}

// Runs the change directly on an empty Vault, without an App or a panel.
TEST(RemoveFromDevice, RemembersTheLast512Commands) {
    Vault vault;
    bool appliedBefore = false;
    // Identifiers 0 to 512 make 513 commands, one more than the list holds, so number 0 is pushed
    // out and number 1 becomes the front.
    for (int i = 0; i < 513; ++i) {
        char id[33];
        // Pads to 32 lower-case hexadecimal digits, the form ParseRemoval accepts; the 33rd byte
        // holds the terminator.
        std::snprintf(id, sizeof id, "%032x", i);
        // RemoveFromDevice returns the change to run on the vault, and appliedBefore is set when
        // that change runs.
        RemoveFromDevice(ParseRemoval(Value{{"id", id}, {"server_id", "1"}, {"username", "u"}}), appliedBefore)(vault);
        EXPECT_FALSE(appliedBefore);
    }
    ASSERT_EQ(vault.deviceCommands.size(), 512u);
    EXPECT_EQ(vault.deviceCommands.front(), std::string(31, '0') + "1");
    const RemovalCommand oldest = ParseRemoval(Value{{"id", std::string(32, '0')}, {"server_id", "1"}, {"username", "u"}});
    RemoveFromDevice(oldest, appliedBefore)(vault);
    EXPECT_FALSE(appliedBefore);  // forgotten, so applied again
    RemoveFromDevice(oldest, appliedBefore)(vault);
    EXPECT_TRUE(appliedBefore);
}

}  // namespace
}  // namespace vornex::testing
