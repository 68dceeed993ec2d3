// Start-up pieces that need neither a display nor libVLC playing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/closers.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/linux/window_geometry.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/vlc_player.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

TEST(InitialWindowSize, ScalesThenFitsTheScreen) {
    struct Case {
        double scale;
        int screenWidth, screenHeight;
        WindowSize want;
    };
    const Case cases[] = {
        {1, 1920, 1080, {1360, 820, 1000, 600}},   {1.5, 3840, 2160, {2040, 1230, 1500, 900}},  // 144 dpi
        {5, 3840, 2160, {1360, 820, 1000, 600}},  // 480 dpi counts as 1
        {0.5, 1920, 1080, {1360, 820, 1000, 600}}, {1, 1280, 720, {1240, 650, 1000, 600}},
        {1, 1024, 600, {984, 530, 984, 530}},   // the minimum never exceeds the window
        {1, 300, 300, {1360, 820, 1000, 600}},  // a tiny reported screen is ignored
        {2, 2560, 1440, {2520, 1370, 2000, 1200}},
    };
    for (const auto& c : cases) {
        const WindowSize got = InitialWindowSize(c.scale, c.screenWidth, c.screenHeight);
        EXPECT_EQ(got.width, c.want.width) << c.scale << " " << c.screenWidth;
        EXPECT_EQ(got.height, c.want.height) << c.scale << " " << c.screenWidth;
        EXPECT_EQ(got.minWidth, c.want.minWidth) << c.scale << " " << c.screenWidth;
        EXPECT_EQ(got.minHeight, c.want.minHeight) << c.scale << " " << c.screenWidth;
    }
}

TEST(SurfacePlacement, HidesSmallOrInvisibleAreasAndScalesTheRest) {
    struct Case {
        Rect rect;
        int displayScale;
        std::optional<SurfacePlace> want;
    };
    const Case cases[] = {
        {{10, 20, 640, 360, 1, true, false}, 1, SurfacePlace{10, 20, 640, 360}},
        {{10, 20, 640, 360, 0, true, false}, 1, SurfacePlace{10, 20, 640, 360}},
        {{10, 20, 640, 360, 7, true, false}, 1, SurfacePlace{10, 20, 640, 360}},
        {{10, 20, 640, 360, 0.49, true, false}, 1, SurfacePlace{10, 20, 640, 360}},
        {{10, 20, 640, 360, 2, true, false}, 2, SurfacePlace{10, 20, 640, 360}},  // HiDPI: CSS px = window px
        {{10, 20, 640, 360, 7, true, false}, 2, SurfacePlace{10, 20, 640, 360}},
        {{11, 21, 641, 361, 1.5, true, false},
         1,
         SurfacePlace{16, 31, 961, 541}},  // page zoom, fractions dropped
        {{10, 20, 640, 360, 1, false, false}, 1, std::nullopt},
        {{10, 20, 640, 360, 1, false, true}, 1, std::nullopt},
        {{10, 20, 1, 360, 1, true, false}, 1, std::nullopt},
        {{10, 20, 640, 1, 1, true, false}, 1, std::nullopt},
        {{10, 20, 2, 2, 1, true, false}, 1, SurfacePlace{10, 20, 2, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SurfacePlacement(c.rect, c.displayScale), c.want)
            << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height << " scale "
            << c.rect.scale << " visible " << c.rect.visible << " display " << c.displayScale;
    }
}

TEST(FrenchAudio, MatchesMarkersWithoutCase) {
    struct Case {
        const char* name;
        bool french;
    };
    const Case cases[] = {
        {"Track 2 - [French]", true},
        {"FRANÇAIS", true},
        {"français", true},
        {"VF Francais 5.1", true},
        {"Piste [fra] AC3", true},
        {"[FR]", true},
        {"fr", true},
        {"FRA", true},
        {"fre", true},
        {"eng", false},
        {"frx", false},
        {"fry", false},
        {"Track 1 - [English]", false},
        {"Afrikaans", false},
        {"", false},
        {"fr ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFrenchAudioName(c.name), c.french) << c.name;

    EXPECT_EQ(FrenchAudioTrack({{-1, "French off"}, {3, "English"}, {4, "Français"}, {5, "[fr]"}}), 4);
    EXPECT_EQ(FrenchAudioTrack({{-1, "Disable"}, {1, "English"}}), std::nullopt);
    EXPECT_EQ(FrenchAudioTrack({}), std::nullopt);
}

TEST(FindPluginFolder, PrefersTheBundledSetAndRefusesIncompleteOnes) {
    TempFolder temp;
    const auto program = temp.path() / "program";
    const auto system = temp.path() / "system";
    auto populate = [](const std::filesystem::path& folder) {
        for (const char* plugin :
             {"access/libhttp_plugin.so", "demux/libts_plugin.so", "codec/libavcodec_plugin.so"}) {
            std::filesystem::create_directories((folder / plugin).parent_path());
            std::ofstream(folder / plugin) << "x";
        }
    };
    EXPECT_EQ(FindPluginFolder(program, system), std::nullopt);
    populate(system);
    EXPECT_EQ(FindPluginFolder(program, system), system);
    populate(program / "vlc" / "plugins");
    EXPECT_EQ(FindPluginFolder(program, system), program / "vlc" / "plugins");
    std::filesystem::remove(program / "vlc" / "plugins" / "demux" / "libts_plugin.so");
    EXPECT_EQ(FindPluginFolder(program, system), system);
}

TEST(HostEnvironment, DeviceNameAndSystemDescription) {
    EXPECT_EQ(DeviceNameFrom(""), "PC Linux");
    EXPECT_EQ(DeviceNameFrom("salon"), "salon");
    EXPECT_FALSE(DeviceName().empty());
    const std::string description = SystemDescription();
    EXPECT_EQ(description.rfind("Linux ", 0), 0u) << description;
    EXPECT_NE(description.find(" · x86_64"), std::string::npos) << description;
}

TEST(HostEnvironment, ConfigurationFolderFollowsTheEnvironment) {
    ScopedEnv config("VORNEX_CONFIG_DIR", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(ConfigurationFolder(), std::filesystem::path("/srv/conf/VORNEX Player"));
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/conf");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(ConfigurationFolder(), std::filesystem::path("/home/ana/.config/VORNEX Player"));
    ScopedEnv chosen("VORNEX_CONFIG_DIR", "/tmp/vornex-chosen");
    EXPECT_EQ(ConfigurationFolder(), std::filesystem::path("/tmp/vornex-chosen"));
}

TEST(HostEnvironment, CreatesThePrivateFolderWithItsParents) {
    TempFolder temp;
    const auto folder = temp.path() / "a" / "b" / "VORNEX Player";
    CreateConfigurationFolder(folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    CreateConfigurationFolder(folder);  // already there: fine

    std::ofstream(temp.path() / "file") << "x";
    EXPECT_THROW(CreateConfigurationFolder(temp.path() / "file" / "VORNEX Player"), Error);
}

TEST(Closers, RunLastFirstOnceEvenWhenOneFails) {
    std::vector<std::string> order;
    {
        Closers closers;
        closers.Add("lock", [&] { order.push_back("lock"); });
        closers.Add("view", [&] { order.push_back("view"); });
        closers.Add("app", [&] {
            order.push_back("app");
            throw std::runtime_error("boom");
        });
        closers.Add("server", [&] { order.push_back("server"); });
        closers.Run();
        closers.Run();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"server", "app", "view", "lock"}));
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
    TempFolder temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path().string());
    ScopedEnv chosen("VORNEX_CONFIG_DIR", (temp.path() / "one").string());
    auto first = SingleInstance::Acquire(temp.path() / "one");
    EXPECT_EQ(first.outcome(), SingleInstance::Outcome::Acquired);
    EXPECT_EQ(SingleInstance::Acquire(temp.path() / "one").outcome(),
              SingleInstance::Outcome::AlreadyRunning);
    {
        // Another chosen configuration folder runs side by side.
        ScopedEnv other("VORNEX_CONFIG_DIR", (temp.path() / "two").string());
        EXPECT_EQ(SingleInstance::Acquire(temp.path() / "two").outcome(), SingleInstance::Outcome::Acquired);
    }
    first.Release();
    EXPECT_EQ(SingleInstance::Acquire(temp.path() / "one").outcome(), SingleInstance::Outcome::Acquired);
}

TEST(SingleInstance, FallsBackToTheConfigurationFolderAndCreatesIt) {
    TempFolder temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    ScopedEnv chosen("VORNEX_CONFIG_DIR", "");
    const auto folder = temp.path() / "cfg" / "VORNEX Player";
    auto lock = SingleInstance::Acquire(folder);
    EXPECT_EQ(lock.outcome(), SingleInstance::Outcome::Acquired);
    EXPECT_TRUE(std::filesystem::exists(folder / "VORNEX.Player.Windows.1.lock"));
    EXPECT_EQ(SingleInstance::Acquire(folder).outcome(), SingleInstance::Outcome::AlreadyRunning);
}

}  // namespace
}  // namespace vornex
