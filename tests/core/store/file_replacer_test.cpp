#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store/atomic_file.hpp"
#include "support/owner_only.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;

std::vector<std::filesystem::path> temporaryFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") found.push_back(entry.path());
    return found;
}

// Each content is written over an older, longer or shorter one: nothing of it may show through.
TEST(FileReplacer, EveryContentReadsBackAloneWhateverWasWrittenBefore) {
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    const std::vector<std::string> contents = {
        std::string(300'000, 'a'), "court", std::string(70'000, 'b'), "", std::string(500'000, 'c'), "fin"};
    {
        FileReplacer replacer(path);
        for (const std::string& content : contents) {
            replacer.Replace(content);
            EXPECT_EQ(ReadWholeFile(path), content);
            EXPECT_TRUE(testing::OwnerOnly(path));
            EXPECT_LE(temporaryFiles(folder.path()).size(), 1u);
        }
    }
    EXPECT_TRUE(temporaryFiles(folder.path()).empty());
    EXPECT_EQ(ReadWholeFile(path), "fin");
}

// The start-up of another copy removes temporary files it finds old enough, the kept one too.
TEST(FileReplacer, GoesOnWhenItsKeptFileWasRemoved) {
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    FileReplacer replacer(path);
    for (int i = 0; i < 4; ++i) {
        replacer.Replace("version " + std::to_string(i));
        for (const auto& file : temporaryFiles(folder.path())) std::filesystem::remove(file);
        EXPECT_EQ(ReadWholeFile(path), "version " + std::to_string(i));
    }
}

// A file at the path that this program did not make as it makes its own is never written into:
// its other name keeps what it held, and the new file is private again.
TEST(FileReplacer, NeverWritesIntoAFileItDidNotMake) {
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    FileReplacer replacer(path);
    replacer.Replace("first");
    std::filesystem::create_hard_link(path, folder / "copy.dat");
    for (const std::string next : {"second", "third", "fourth"}) replacer.Replace(next);
    EXPECT_EQ(ReadWholeFile(folder / "copy.dat"), "first");

    std::filesystem::permissions(path,
                                 std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    for (const std::string next : {"fifth", "sixth", "seventh"}) replacer.Replace(next);
    EXPECT_EQ(ReadWholeFile(path), "seventh");
    EXPECT_TRUE(testing::OwnerOnly(path));
}

}  // namespace
}  // namespace vornex
