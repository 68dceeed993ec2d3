/*
 * Follows the presence identity on disk through creation, reloading, replacement of unusable
 * content and a failed write. LoadOrCreateIdentity does the work under test, and ReadIdentity
 * shows what the file holds without creating anything. Each scenario uses its own temporary
 * folder, so no identity leaks from one to the next.
 */
#include "core/panel/identity_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/patterns.hpp"
#include "core/store/atomic_file.hpp"
#include "core/support/test_protector.hpp"
#include "support/owner_only.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;
using testing::TestProtector;

TEST(IdentityFile, AFreshInstallationGetsAPrivateIdentityThatStays) {
    TempFolder folder;
    TestProtector protector;
    // Only the folder of the given path is kept; the file name is replaced.
    const auto file = PresenceFile(folder / "config" / "accounts.dat");
    EXPECT_EQ(file, folder / "config" / "presence.dat");

    const PresenceIdentity made = LoadOrCreateIdentity(file, protector);
    EXPECT_TRUE(RE2::FullMatch(made.ID, "[0-9a-f]{32}")) << made.ID;
    EXPECT_TRUE(RE2::FullMatch(made.Key, "[0-9a-f]{64}")) << made.Key;
    EXPECT_EQ(made.Sequence, 0);
    EXPECT_TRUE(testing::OwnerOnly(file)) << file;
    EXPECT_TRUE(testing::OwnerOnly(file.parent_path())) << file.parent_path();
    // Protected on disk: the key is not there in the clear.
    EXPECT_EQ(ReadWholeFile(file)->find(made.Key), std::string::npos);

    // A regenerated identity would have a different random ID and key, so equality shows that the
    // file was read back.
    const PresenceIdentity again = LoadOrCreateIdentity(file, protector);
    EXPECT_EQ(again.ID, made.ID);
    EXPECT_EQ(again.Key, made.Key);
}

TEST(IdentityFile, AnUnusableFileIsReplacedByANewIdentity) {
    TestProtector protector;
    // Plays another user: what it seals must not open with `protector`.
    TestProtector stranger;
    // Both have the valid length; substr(1) in the cases below drops one character, leaving 31 or
    // 63.
    const std::string id(32, 'a'), key(64, 'b');
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"31-character id", protector.Protect(R"({"id":")" + id.substr(1) + R"(","key":")" + key + R"(","sequence":4})")},
        {"63-character key", protector.Protect(R"({"id":")" + id + R"(","key":")" + key.substr(1) + R"(","sequence":4})")},
        {"text sequence", protector.Protect(R"({"id":")" + id + R"(","key":")" + key + R"(","sequence":"4"})")},
        {"not JSON", protector.Protect("{")},
        {"not protected", R"({"id":")" + id + R"(","key":")" + key + R"(","sequence":4})"},
        {"another user's", stranger.Protect(R"({"id":")" + id + R"(","key":")" + key + R"(","sequence":4})")},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto file = folder / "presence.dat";
        {
            std::ofstream out(file, std::ios::binary);
            out << c.bytes;
        }
        // Must come before LoadOrCreateIdentity, which overwrites the unusable file.
        EXPECT_EQ(ReadIdentity(file, protector).state, StoredIdentity::State::Unusable) << c.what;
        const PresenceIdentity made = LoadOrCreateIdentity(file, protector);
        EXPECT_NE(made.ID, id) << c.what;
        // The stored sequence was 4, so 0 shows that nothing is salvaged from the old content.
        EXPECT_EQ(made.Sequence, 0) << c.what;
        // The replacement must also reach the disk, or each run would make another identity.
        EXPECT_EQ(ReadIdentity(file, protector).identity.ID, made.ID) << c.what;
    }
}

TEST(IdentityFile, AFailedWriteStillGivesAnIdentityForThisRun) {
    TempFolder folder;
    TestProtector protector;
    protector.failProtect = true;
    const auto file = folder / "presence.dat";
    EXPECT_EQ(LoadOrCreateIdentity(file, protector).ID.size(), 32u);
    // Missing, not Unusable: the failed write leaves no partial file behind.
    EXPECT_EQ(ReadIdentity(file, protector).state, StoredIdentity::State::Missing);
}

}  // namespace
}  // namespace vornex
