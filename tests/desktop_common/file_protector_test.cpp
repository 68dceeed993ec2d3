/*
 * Checks that sealed data opens only with the same key file, machine id and user id, and that a
 * doubtful key file is refused and left as it was. Most tests seal a text with Protect and open it
 * through a new FileProtector on the same folder, so the key has to come from disk and not from
 * the first object. The key folder does not exist until the first Protect creates it, so sealing
 * comes before any work on the key file. The remaining tests cover the default key folder, an
 * account book stored through a protector, and the binding read from the running system.
 */
#include "desktop/file_protector.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/base/errors.hpp"
#include "core/store/book.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// A fixed binding keeps the results independent of the machine and user that run the tests.
const ProtectorBinding kHere{"4c4c4544004a3610803ac4c04f4d4e32", "1000"};

unsigned permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type and keeps the nine permission bits, so 0100600 becomes 0600. If stat
    // fails, the zeroed struct gives 0, which matches none of the expected modes.
    return info.st_mode & 0777;
}

class FileProtectorTest : public ::testing::Test {
protected:
    // Two levels deep, and neither exists at first, so the protector has to create both.
    std::filesystem::path keyFolder() const { return folder / "data" / "VORNEX Player"; }

    TempFolder folder;
};

TEST_F(FileProtectorTest, RoundTripWithVersionNonceAndTag) {
    FileProtector protector(keyFolder(), kHere);
    const std::string plain = R"({"schema":1,"profiles":[]})";
    std::string sealed = protector.Protect(plain);
    // One version byte, 12 of nonce and 16 of tag around a text of the same length: 26 bytes of
    // JSON become 55.
    ASSERT_EQ(sealed.size(), 1 + 12 + plain.size() + 16);
    EXPECT_EQ(sealed[0], '\x01');
    EXPECT_EQ(sealed.find("schema"), std::string::npos);
    EXPECT_NE(protector.Protect(plain), sealed) << "every call takes a fresh nonce";
    EXPECT_EQ(protector.Unprotect(sealed), plain);
    EXPECT_EQ(FileProtector(keyFolder(), kHere).Unprotect(sealed), plain) << "the key file is reused";

    const auto keyFile = keyFolder() / std::string(FileProtector::kKeyFileName);
    EXPECT_EQ(std::filesystem::file_size(keyFile), 32u);
    EXPECT_EQ(permissions(keyFile), 0600u);
    EXPECT_EQ(permissions(keyFolder()), 0700u);
}

TEST_F(FileProtectorTest, OtherMachineOtherUserOrDamageDoNotOpen) {
    std::string sealed = FileProtector(keyFolder(), kHere).Protect("secret");
    // Sealed, the six letters take 35 bytes. Byte 20 therefore lies in the tag, which starts at
    // 19, and 28 bytes is one less than even an empty text needs.
    struct Case {
        std::string name;
        ProtectorBinding binding;
        std::string bytes;
    } cases[] = {
        {"another machine", {"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", kHere.userID}, sealed},
        {"another user", {kHere.machineID, "1001"}, sealed},
        {"a flipped byte", kHere, sealed.substr(0, 20) + char(sealed[20] ^ 1) + sealed.substr(21)},
        {"another version", kHere, char(2) + sealed.substr(1)},
        {"truncated", kHere, sealed.substr(0, 28)},
        {"empty", kHere, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileProtector protector(keyFolder(), c.binding);
        EXPECT_THROW(protector.Unprotect(c.bytes), Error);
    }
}

TEST_F(FileProtectorTest, MissingOrDamagedKeyNeverReplacesIt) {
    FileProtector fresh(keyFolder(), kHere);
    EXPECT_THROW(fresh.Unprotect(std::string(40, 'x')), Error);
    EXPECT_FALSE(std::filesystem::exists(keyFolder())) << "reading must not create a key";

    std::string sealed = fresh.Protect("secret");
    const auto keyFile = keyFolder() / std::string(FileProtector::kKeyFileName);
    std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << "short";
    // A new object has to read the damaged file for itself.
    FileProtector damaged(keyFolder(), kHere);
    EXPECT_THROW(damaged.Protect("x"), Error);
    EXPECT_THROW(damaged.Unprotect(sealed), Error);
    // Still the five bytes of "short": neither call wrote a new key. A replacement would make
    // everything sealed with the old key unreadable for good.
    EXPECT_EQ(std::filesystem::file_size(keyFile), 5u);
}

// A key others can read, or that someone else put there, is refused with a text that says what to do.
TEST_F(FileProtectorTest, KeyFileMustBeTheUsersOwnPrivateFile) {
    const std::string sealed = FileProtector(keyFolder(), kHere).Protect("secret");
    const auto keyFile = keyFolder() / std::string(FileProtector::kKeyFileName);
    // Each mode gives the group or others at least one right; 0604, for example, opens the file to
    // others only.
    for (const unsigned mode : {0640u, 0604u, 0660u, 0644u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(keyFile.c_str(), mode), 0);
        FileProtector opened(keyFolder(), kHere);
        try {
            opened.Unprotect(sealed);
            ADD_FAILURE() << "an open key file was used";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("chmod 600"), std::string::npos) << error.what();
        }
        EXPECT_THROW(opened.Protect("x"), Error) << "and never replaced";
    }
    // The same key works again once its mode is put right, so the refusals did not alter it.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    EXPECT_EQ(FileProtector(keyFolder(), kHere).Unprotect(sealed), "secret");
    ASSERT_EQ(::chmod(keyFile.c_str(), 0400), 0);
    EXPECT_EQ(FileProtector(keyFolder(), kHere).Unprotect(sealed), "secret") << "read-only for its owner";

    // A link in the key's place is not followed.
    const auto moved = folder / "elsewhere.key";
    // The link leads to the very key that just worked, so only the link itself can be the reason
    // for the refusal.
    std::filesystem::rename(keyFile, moved);
    std::filesystem::create_symlink(moved, keyFile);
    EXPECT_THROW(FileProtector(keyFolder(), kHere).Unprotect(sealed), Error);
    // Removes the link and not the file it points to, which then returns to its place.
    std::filesystem::remove(keyFile);
    std::filesystem::rename(moved, keyFile);

    // Skipping ends the test here, after all the checks that need no special rights.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the key to another user needs root";
    // The mode is still 0400, which was accepted above, so only the owner can cause this refusal.
    ASSERT_EQ(::chown(keyFile.c_str(), 4242, 4242), 0);
    try {
        FileProtector(keyFolder(), kHere).Unprotect(sealed);
        ADD_FAILURE() << "another user's key file was used";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("autre utilisateur"), std::string::npos) << error.what();
    }
}

TEST(DefaultKeyFolder, FollowsXDGAndNeverTheWorkingDirectory) {
    {
        ScopedEnv home("HOME", "/home/ana");
        // The XDG rules have relative paths ignored, so the default below HOME applies. The block
        // restores both variables before the absolute path is tried.
        ScopedEnv data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(DefaultKeyFolder(), std::filesystem::path("/home/ana/.local/share/VORNEX Player"));
    }
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DefaultKeyFolder(), std::filesystem::path("/srv/data/VORNEX Player"));
}

TEST_F(FileProtectorTest, ProtectsTheVault) {
    const auto path = folder / "config" / "accounts.dat";
    auto protector = std::make_shared<FileProtector>(keyFolder(), kHere);
    OpenBook(path, protector)->Change(SignOut());
    EXPECT_NO_THROW(OpenBook(path, std::make_shared<FileProtector>(keyFolder(), kHere)));
    // Opening with another binding must fail openly; an empty book in its place would look as if
    // the accounts were gone.
    EXPECT_THROW(OpenBook(path, std::make_shared<FileProtector>(keyFolder(), ProtectorBinding{"x", "0"})),
                 Error);
}

TEST(ProtectorBindingTest, ReadsThisMachineAndUser) {
    ProtectorBinding binding = CurrentBinding();
    EXPECT_EQ(binding.userID, std::to_string(::getuid()));
    EXPECT_EQ(binding.machineID.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vornex
