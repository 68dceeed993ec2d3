#include "desktop/file_protector.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/base/errors.hpp"
#include "core/store/book.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;

const ProtectorBinding kHere{"4c4c4544004a3610803ac4c04f4d4e32", "1000"};

unsigned permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class FileProtectorTest : public ::testing::Test {
protected:
    std::filesystem::path keyFolder() const { return folder / "data" / "VORNEX Player"; }

    TempFolder folder;
};

TEST_F(FileProtectorTest, RoundTripWithVersionNonceAndTag) {
    FileProtector protector(keyFolder(), kHere);
    const std::string plain = R"({"schema":1,"profiles":[]})";
    std::string sealed = protector.Protect(plain);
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
    FileProtector damaged(keyFolder(), kHere);
    EXPECT_THROW(damaged.Protect("x"), Error);
    EXPECT_THROW(damaged.Unprotect(sealed), Error);
    EXPECT_EQ(std::filesystem::file_size(keyFile), 5u);
}

TEST_F(FileProtectorTest, ProtectsTheVault) {
    const auto path = folder / "config" / "accounts.dat";
    auto protector = std::make_shared<FileProtector>(keyFolder(), kHere);
    OpenBook(path, protector)->Change(SignOut());
    EXPECT_NO_THROW(OpenBook(path, std::make_shared<FileProtector>(keyFolder(), kHere)));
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
