#include "core/playback/dvr_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/playback/dvr.hpp"
#include "core/playback/dvr_fixture.hpp"
#include "support/age_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

namespace fs = std::filesystem;

// Folders a crash leaves behind go at the next start; those of recordings still running in this or
// another program stay, and so does a folder still being made.
TEST(DVRFolders, StartUpSweepsOnlyFoldersNoRecordingHolds) {
    testing::TempFolder temp;
    testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    testing::ScopedEnv tmp("TMP", temp.path().string());  // Windows' name for it
    auto folder = [&](const char* name) {
        fs::create_directory(temp.path() / name);
        std::ofstream(temp.path() / name / "0.ts") << "recorded";
        return temp.path() / name;
    };
    const fs::path crashed = folder("vornex-timeshift-crashed");
    std::ofstream(crashed / "lock");  // its lock died with its program
    const fs::path old = folder("vornex-timeshift-old");
    fs::remove(old / "0.ts");
    testing::AgeFolder(old, std::chrono::minutes(5));
    const fs::path making = folder("vornex-timeshift-making");
    const fs::path other = folder("other-program");
    std::ofstream(other / "lock");

    DVRFolder running;  // a recording of another instance holds its lock
    ASSERT_EQ(running.Path().parent_path(), temp.path());
    DVR dvr;  // the one made at start-up

    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_FALSE(fs::exists(old)) << "an old folder without a lock file";
    EXPECT_TRUE(fs::exists(making)) << "a fresh folder without a lock file may be in the making";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(running.Path() / "lock"));

    // The DVR's own recording is locked as well, and its folder goes when it stops.
    testing::Feed feed;
    feed.Push(testing::SerialPackets(0, 400));
    dvr.Start(Context(), feed.Source());
    const fs::path recording = dvr.Folder();
    SweepDVRFolders();
    EXPECT_TRUE(fs::exists(recording));
    dvr.Stop();
    EXPECT_FALSE(fs::exists(recording));
}

}  // namespace
}  // namespace vornex
