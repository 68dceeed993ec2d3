/*
 * Checks which files the clean-up of leftover temporary files removes, and that the names used
 * when replacing a file belong to those it recognises. The first test fills a folder with files of
 * chosen ages and compares the names left afterwards; the second links the name generator, the
 * name check and the replacement itself.
 */
#include "core/store/stale_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/store/atomic_file.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Sets the modification time back by the given age, so a test can have an hour-old file without
// waiting.
void write(const std::filesystem::path& path, std::chrono::seconds age) {
    std::ofstream(path) << "x";
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.insert(entry.path().filename().string());
    return out;
}

TEST(StaleTemporaryFiles, OnlyOursOldEnoughAreRemoved) {
    TempFolder folder;
    // What a write killed an hour ago left, and one a running instance is writing now.
    write(folder / "accounts.dat.0123456789ab.tmp", 3600s);
    write(folder / "presence.dat.a1b2c3d4e5f6.tmp", 3600s);
    write(folder / "accounts.dat.fedcba987654.tmp", 5s);
    // Not ours: other names, upper-case digits, a link, a folder, a file below the folder.
    write(folder / "notes.tmp", 3600s);
    write(folder / "settings.dat.0123456789AB.tmp", 3600s);
    // Eleven digits instead of twelve: a name one digit short is not taken for a temporary one.
    write(folder / "accounts.dat.0123456789a.tmp", 3600s);
    write(folder / "accounts.dat", 3600s);
    // Windows lets only some accounts make links: without one, the rest is still checked.
    std::error_code noLink;
    // The error code overload reports a refusal instead of throwing, and the expected names below
    // depend on it.
    std::filesystem::create_symlink(folder / "accounts.dat", folder / "link.dat.0123456789ab.tmp", noLink);
    std::filesystem::create_directory(folder / "dir.dat.0123456789ab.tmp");
    std::filesystem::create_directory(folder / "sub");
    // Name and age both qualify, so it survives only because the clean-up does not descend into
    // folders.
    write(folder / "sub" / "accounts.dat.0123456789ab.tmp", 3600s);

    // Two of the hour-old files qualify; the third well-formed name is only five seconds old.
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path()), 2u);
    std::set<std::string> expected{"accounts.dat.fedcba987654.tmp",
                                   "notes.tmp",
                                   "settings.dat.0123456789AB.tmp",
                                   "accounts.dat.0123456789a.tmp",
                                   "accounts.dat",
                                   "dir.dat.0123456789ab.tmp",
                                   "sub"};
    if (!noLink) expected.insert("link.dat.0123456789ab.tmp");
    EXPECT_EQ(names(folder.path()), expected);
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "accounts.dat.0123456789ab.tmp"));
    // A folder that does not exist counts as nothing to remove and raises no error.
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder / "missing"), 0u);
}

TEST(StaleTemporaryFiles, TheNamesReplacingAFileWritesAreTheOnesCleanedUp) {
    TempFolder folder;
    const auto temporary = TemporaryPathFor(folder / "accounts.dat");
    // The temporary file sits beside its target.
    EXPECT_EQ(temporary.parent_path(), folder.path());
    EXPECT_TRUE(IsTemporaryName(temporary.filename().string())) << temporary;
    // Two calls for the same target give different names, so two writes do not share a temporary
    // file.
    EXPECT_NE(TemporaryPathFor(folder / "accounts.dat"), temporary);
    ReplaceFile(folder / "accounts.dat", "content");
    // A completed replacement leaves the target alone in the folder, with no temporary file beside
    // it.
    EXPECT_EQ(names(folder.path()), std::set<std::string>{"accounts.dat"});
}

}  // namespace
}  // namespace vornex
