/*
 * Checks the account book through its public calls against a real file in a temporary folder. Most
 * tests open a book, pass it changes such as Save, Rename, Prefs or SignOut, then look twice: at
 * the book in memory, and at a second book opened on the same path, which shows what reached the
 * file. The fixture's protector is shared by these openings, so a document written by one can be
 * read by the next. Refusals are compared by their exact French text where it is fixed, and the
 * file's raw bytes are compared to show that a refused operation left it alone.
 */
#include "core/store/book.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/errors.hpp"
#include "core/support/test_protector.hpp"
#include "support/owner_only.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;
using testing::TestProtector;

// Binary mode keeps the bytes exact, so two results can be compared to tell whether the file was
// replaced. A file that can't be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces the whole content. The stream closes on return, so the bytes are in the file before the
// next open. The parent folder must already exist.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> temporaryFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
}

// Turns an exception into its text so that one comparison covers both outcomes: an empty string
// means the action completed. Anything not derived from std::exception passes through and fails
// the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Label and preferences stay at their defaults, so whatever a test later finds there came from the
// book or from the test itself.
Profile account(std::string id, std::string password = "secret") {
    Profile profile;
    profile.id = std::move(id);
    profile.username = "alice";
    profile.password = std::move(password);
    profile.config.serverID = "7";
    profile.config.serverName = "Gamme Or";
    return profile;
}

class BookTest : public ::testing::Test {
protected:
    // The vault sits one folder below the temporary one, and that folder isn't created here: tests
    // that write the file by hand must create it first.
    std::filesystem::path vaultPath() const { return folder / "VORNEX Player" / "accounts.dat"; }
    std::unique_ptr<Book> open() { return OpenBook(vaultPath(), protector); }

    TempFolder folder;
    std::shared_ptr<TestProtector> protector = std::make_shared<TestProtector>();
};

TEST_F(BookTest, MissingFileOpensEmptyAndFirstChangeCreatesPrivateFolderAndFile) {
    auto book = open();
    Vault empty = book->Snapshot();
    EXPECT_EQ(empty.schema, 1);
    EXPECT_TRUE(empty.active.empty());
    EXPECT_TRUE(empty.profiles.empty());
    // Opening alone must not touch the disk; the folder appears with the first change.
    EXPECT_FALSE(std::filesystem::exists(vaultPath().parent_path()));

    book->Change(Save(account("a"), true));

    EXPECT_TRUE(testing::OwnerOnly(vaultPath().parent_path()));
    EXPECT_TRUE(testing::OwnerOnly(vaultPath()));
    EXPECT_TRUE(temporaryFiles(vaultPath().parent_path()).empty());
    Vault reopened = open()->Snapshot();
    ASSERT_EQ(reopened.profiles.size(), 1u);
    EXPECT_EQ(reopened.active, "a");
}

TEST_F(BookTest, FileOfAnotherKeyIsRefusedAndKeptUntouched) {
    open()->Change(Save(account("a"), true));
    std::string before = readFile(vaultPath());

    // Same path, but a separately made protector: it can't read what the fixture's protector
    // wrote.
    auto stranger = std::make_shared<TestProtector>();
    EXPECT_EQ(errorOf([&] { OpenBook(vaultPath(), stranger); }),
              "Les comptes enregistrés sont momentanément inaccessibles. Ils sont conservés.");
    EXPECT_EQ(readFile(vaultPath()), before);
}

TEST_F(BookTest, UnreadableDocumentsAreRefusedAndKept) {
    const std::string damaged = "La sauvegarde des comptes est illisible. Elle est conservée.";
    // An empty error means the document must open. The refused ones cover another schema number, a
    // number where text is expected, an object or array in the wrong place, and text that isn't
    // JSON; missing, null and extra members are accepted.
    struct Case {
        std::string json;
        std::string error;
    } cases[] = {
        {R"({"schema":2,"active":"","profiles":[]})", damaged},
        {R"({"schema":1,"profiles":[{"id":"a","config":{"server_id":7}}]})", damaged},
        {R"({"schema":1,"profiles":{}})", damaged},
        {"[1,2]", damaged},
        {"not json", damaged},
        {R"({"active":"a","profiles":[{"id":"a","username":"u"}]})", ""},
        {R"({"schema":null,"profiles":null,"extra":{"kept":"ignored"}})", ""},
    };
    std::filesystem::create_directories(vaultPath().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Protected with the right key, so a refusal can only come from the JSON inside, not from
        // the protection.
        writeFile(vaultPath(), protector->Protect(c.json));
        std::string before = readFile(vaultPath());
        EXPECT_EQ(errorOf([&] { open(); }), c.error);
        // Holds for the accepted documents too: opening one doesn't rewrite it.
        EXPECT_EQ(readFile(vaultPath()), before);
    }
}

TEST_F(BookTest, ReadFailuresAreToldInFrenchWithoutThePath) {
    // Creates a folder at the path of the file itself, so reading it fails; 21 is EISDIR on Linux.
    std::filesystem::create_directories(vaultPath());
    EXPECT_EQ(errorOf([&] { open(); }),
              "La lecture d’un fichier de cet ordinateur a échoué (erreur système 21). Réessayez.");
}

TEST_F(BookTest, DocumentWithoutSchemaCountsAsVersionOne) {
    std::filesystem::create_directories(vaultPath().parent_path());
    writeFile(vaultPath(), protector->Protect(R"({"active":"a","profiles":[{"id":"a","username":"u"}]})"));
    Vault vault = open()->Snapshot();
    EXPECT_EQ(vault.schema, 1);
    EXPECT_EQ(vault.active, "a");
    ASSERT_EQ(vault.profiles.size(), 1u);
    EXPECT_EQ(vault.profiles[0].username, "u");
}

TEST_F(BookTest, SaveKeepsLabelAndPreferencesAndGivesANewAccountOneInbox) {
    auto book = open();
    book->Change(Save(account("b"), false));
    book->Change(Save(account("a"), true));
    std::string inbox = book->Profile("a")->prefs.inbox;
    // Exactly 64 lowercase hexadecimal characters, the length of 32 bytes written in hex.
    EXPECT_EQ(inbox.size(), 64u);
    EXPECT_EQ(inbox.find_first_not_of("0123456789abcdef"), std::string::npos);

    book->Change(Rename("a", "Salon"));
    book->Change(Prefs("a", [](Preferences& prefs) {
        prefs.compatibility = true;
        prefs.hidden["live:12"] = true;
    }));
    // Saved again with a new password, plus a label and a hidden entry that must both be ignored:
    // for a known account, those come from the stored profile.
    Profile again = account("a", "new password");
    again.label = "ignored";
    again.prefs.hidden["movie:1"] = true;
    book->Change(Save(again, true));

    Vault vault = open()->Snapshot();
    ASSERT_EQ(vault.profiles.size(), 2u);
    EXPECT_EQ(vault.profiles[0].id, "b");  // first-saved order survives a re-save
    const Profile& saved = vault.profiles[1];
    EXPECT_EQ(saved.password, "new password");
    EXPECT_EQ(saved.label, "Salon");
    EXPECT_TRUE(saved.prefs.compatibility);
    EXPECT_EQ(saved.prefs.hidden, (TextMap<bool>{{"live:12", true}}));
    EXPECT_EQ(saved.prefs.inbox, inbox);
    EXPECT_EQ(vault.active, "a");
}

TEST_F(BookTest, RenameCountsCodePoints) {
    auto book = open();
    book->Change(Save(account("a"), true));
    std::string eighty;
    // "é" takes two bytes in UTF-8, so this name is 80 code points but 160 bytes; a limit counted
    // in bytes would refuse it. One more letter makes 81 and must be refused.
    for (int i = 0; i < 80; ++i) eighty += "é";
    const std::string tooLong = eighty + "è";
    const std::string refused = "Choisissez un nom de 1 à 80 caractères.";

    EXPECT_EQ(errorOf([&] { book->Change(Rename("a", eighty)); }), "");
    EXPECT_EQ(book->Profile("a")->label, eighty);
    EXPECT_EQ(errorOf([&] { book->Change(Rename("a", tooLong)); }), refused);
    EXPECT_EQ(errorOf([&] { book->Change(Rename("a", "")); }), refused);
    EXPECT_EQ(errorOf([&] { book->Change(Rename("zz", "Cuisine")); }), "Compte introuvable.");
    EXPECT_EQ(open()->Profile("a")->label, eighty);
}

TEST_F(BookTest, RemoveRefreshAndSignOut) {
    auto book = open();
    book->Change(Save(account("a"), false));
    book->Change(Save(account("b"), true));

    book->Change(SignOut());
    EXPECT_EQ(book->Snapshot().active, "");
    // Makes "b" active again, so that the removal below has an active account to clear.
    book->Change(Save(account("b"), true));
    book->Change(Remove("b"));
    EXPECT_EQ(book->Snapshot().active, "");
    EXPECT_EQ(errorOf([&] { book->Change(Remove("unknown")); }), "");

    // A late refresh must not bring a removed account back; it fails, whereas removing an unknown
    // account is silently accepted.
    Profile updated = account("b", "changed");
    EXPECT_EQ(errorOf([&] { book->Change(Refresh(updated)); }), "Compte retiré de cet appareil.");
    EXPECT_FALSE(book->Profile("b"));

    updated.id = "a";
    updated.label = "not taken over";
    book->Change(Rename("a", "Chambre"));
    book->Change(Refresh(updated));
    Vault vault = open()->Snapshot();
    ASSERT_EQ(vault.profiles.size(), 1u);
    EXPECT_EQ(vault.profiles[0].password, "changed");
    EXPECT_EQ(vault.profiles[0].label, "Chambre");
    EXPECT_EQ(errorOf([&] { book->Change(Prefs("b", [](Preferences&) {})); }), "Compte introuvable.");
}

TEST_F(BookTest, FailedWritesLeaveNoTemporaryFileAndKeepTheDocument) {
    auto book = open();
    book->Change(Save(account("a"), true));
    const Vault before = book->Snapshot();
    const std::string fileBefore = readFile(vaultPath());

    // Protection refused.
    protector->failProtect = true;
    EXPECT_EQ(errorOf([&] { book->Change(SignOut()); }),
              "Impossible d’enregistrer les comptes pour le moment.");
    protector->failProtect = false;
    EXPECT_EQ(book->Snapshot().active, before.active);

    // A folder standing where the file must go makes the rename fail, even for root.
    std::filesystem::remove(vaultPath());
    std::filesystem::create_directories(vaultPath() / "occupied");
    // The system's reason differs (a folder on Linux, a refused access on Windows); the text is French
    // either way, names no path and says nothing was lost.
    std::string error = errorOf([&] { book->Change(SignOut()); });
    EXPECT_TRUE(error.ends_with("réessayez. Vos données précédentes sont conservées.") ||
                error.ends_with("Réessayez. Vos données précédentes sont conservées."))
        << error;
    EXPECT_EQ(error.find(vaultPath().filename().string()), std::string::npos) << error;
    EXPECT_TRUE(temporaryFiles(vaultPath().parent_path()).empty());
    // The failed write must not show in memory either: the book still reports the account as
    // active.
    EXPECT_EQ(book->Snapshot().active, "a");

    // A change that throws writes nothing.
    EXPECT_EQ(errorOf([&] {
                  // Alters the vault before throwing, to show that a half-made change is dropped
                  // and not kept in memory.
                  book->Change([](Vault& vault) {
                      vault.active = "half";
                      throw Error("refused");
                  });
              }),
              "refused");
    EXPECT_EQ(book->Snapshot().active, "a");

    // Clears the obstacle, with the folder inside it. The same book must then write normally: an
    // earlier failure doesn't block it.
    std::filesystem::remove_all(vaultPath());
    book->Change(SignOut());
    EXPECT_EQ(open()->Snapshot().active, "");
    EXPECT_NE(readFile(vaultPath()), fileBefore);
}

// The document in memory is the one a restart reads: free-form numbers become doubles.
TEST_F(BookTest, MemoryHoldsWhatTheFileReadsBackAs) {
    auto book = open();
    book->Change(Save(account("a"), true));
    book->Change(Prefs("a", [](Preferences& prefs) {
        prefs.reminders = {Value{{"at", 1700000000}, {"share", Value::Literal("0.50")}}};
        prefs.resumes["movie:1"] = Resume{.position = 9007199254740993LL, .length = 2, .at = 3};
    }));
    const Vault current = book->Snapshot();
    EXPECT_EQ(ToValue(current), ToValue(open()->Snapshot()));
    EXPECT_EQ(current.profiles[0].prefs.reminders[0]["at"].numberForm(), Value::NumberForm::Double);
    // 9007199254740993 is 2^53 + 1, which a double can't hold; it rounds to the even neighbour,
    // 9007199254740992. Memory must show the rounded value at once, not only after a restart.
    EXPECT_EQ(current.profiles[0].prefs.resumes.at("movie:1").position, 9007199254740992LL);
}

// Written, such a document would stop the next start with "illisible": it is refused before.
TEST_F(BookTest, ChangeThatWouldNotReadBackIsRefusedBeforeWriting) {
    auto book = open();
    book->Change(Save(account("a"), true));
    const std::string fileBefore = readFile(vaultPath());
    // Two numbers that can't make the round trip: INT64_MAX rounds up to 2^63 as a double, one
    // past the largest 64-bit integer, and 1e400 is beyond the largest double, about 1.8e308.
    for (const auto& spoil : std::vector<std::function<void(Preferences&)>>{
             [](Preferences& prefs) { prefs.resumes["movie:1"].position = INT64_MAX; },
             [](Preferences& prefs) { prefs.reminders = {Value::Literal("1e400")}; },
         }) {
        EXPECT_NE(errorOf([&] { book->Change(Prefs("a", spoil)); }), "");
        // Compared inside EXPECT_TRUE so that a failure prints the short message instead of both
        // files' bytes.
        EXPECT_TRUE(readFile(vaultPath()) == fileBefore) << "the file was replaced";
        EXPECT_TRUE(book->Snapshot().profiles[0].prefs.resumes.empty());
        EXPECT_EQ(open()->Snapshot().profiles.size(), 1u);
    }
}

TEST_F(BookTest, SnapshotsAreIndependentCopies) {
    auto book = open();
    book->Change(Save(account("a"), true));
    Vault copy = book->Snapshot();
    // Edits the copy in both a profile and the active account; neither may reach the book.
    copy.profiles[0].password = "changed by caller";
    copy.active.clear();
    EXPECT_EQ(book->Profile("a")->password, "secret");
    EXPECT_EQ(book->Snapshot().active, "a");
}

}  // namespace
}  // namespace vornex
