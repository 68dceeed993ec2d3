// Start-up pieces that need neither a display nor libVLC playing.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/closers.hpp"
#include "desktop/external_link.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/linux/downloads.hpp"
#include "desktop/linux/navigation_policy.hpp"
#include "desktop/linux/window_geometry.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/user_folders.hpp"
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

TEST(EndsShortOfLength, AnEndWellBeforeAKnownLengthIsABrokenStream) {
    constexpr std::int64_t film = 130000, twoHours = 7200000;
    const struct {
        std::int64_t time, length;
        bool broken;
        const char* why;
    } cases[] = {
        {42000, film, true, "a film cut at 42 s"},
        {119999, film, true, "10 s of slack for a short film"},
        {120000, film, false, "within the slack"},
        {129600, film, false, "a real end trails the length"},
        {7055999, twoHours, true, "2 % of slack for a long film"},
        {7056000, twoHours, false, "within 2 % of a long film"},
        {0, film, false, "no position: nothing to judge"},
        {42000, 0, false, "no length, as a live stream"},
        {42000, -1, false, "length unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(EndsShortOfLength(c.time, c.length), c.broken) << c.why;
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
    EXPECT_NE(description.find("Linux "), std::string::npos) << description;
    EXPECT_NE(description.find(" · x86_64"), std::string::npos) << description;
    const char* debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                         "VERSION_ID=\"12\"\n# NAME=Other\nID=debian\n";
    EXPECT_EQ(SystemDescriptionFrom(debian, "6.1.0-18-amd64", "x86_64"),
              "Debian GNU/Linux 12 · Linux 6.1.0-18-amd64 · x86_64");
    EXPECT_EQ(SystemDescriptionFrom("NAME='Arch Linux'\n", "6.8.1", "aarch64"), "Arch Linux · Linux 6.8.1 · aarch64");
    EXPECT_EQ(SystemDescriptionFrom("", "6.1.0", "x86_64"), "Linux 6.1.0 · x86_64");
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

// Relative values never lead below the working directory: XDG ignores them, HOME falls back to the
// user's passwd entry.
TEST(UserFolders, RelativeOrEmptyValuesAreNotUsed) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::filesystem::path own = entry->pw_dir;
    struct Case {
        const char* home;
        const char* data;
        std::filesystem::path want;
    };
    const Case cases[] = {
        {"/home/ana", "/srv/data", "/srv/data"},
        {"/home/ana", "", "/home/ana/.local/share"},
        {"/home/ana", "data", "/home/ana/.local/share"},
        {"/home/ana", "./data", "/home/ana/.local/share"},
        {"", "", own / ".local/share"},
        {"ana", "", own / ".local/share"},
        {"./", "relative", own / ".local/share"},
        {"", "/srv/data", "/srv/data"},
    };
    for (const Case& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(XDGFolder("XDG_DATA_HOME", ".local/share"), c.want)
            << "HOME=" << c.home << " XDG=" << c.data;
    }
    ScopedEnv home("HOME", "home/ana");
    EXPECT_EQ(HomeFolder(), own);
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

TEST(HostEnvironment, AnExistingFolderOpenToOthersIsTightened) {
    TempFolder temp;
    for (const unsigned mode : {0755u, 0770u, 0701u, 0777u, 0700u}) {
        const auto folder = temp.path() / ("VORNEX Player " + std::to_string(mode));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        std::ofstream(folder / "accounts.dat") << "kept";
        CreateConfigurationFolder(folder);
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << std::oct << mode;
        EXPECT_TRUE(std::filesystem::exists(folder / "accounts.dat"));
    }
}

int threadsOfThisProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The environment is only safe to change while no other thread may read it: preparing the route
// sets it and starts nothing; the proxy serves once the player starts it.
TEST(PlayerRoute, SetsTheEnvironmentWithoutStartingAThread) {
    ScopedEnv noProxy("no_proxy", "127.0.0.1");
    const int before = threadsOfThisProcess();
    PlayerRoute route = PreparePlayerRoute(ProgramFolder());
    EXPECT_EQ(threadsOfThisProcess(), before);
    ASSERT_TRUE(route.pluginFolder);
    ASSERT_NE(route.proxy, nullptr);
    EXPECT_EQ(std::string(std::getenv("http_proxy")), route.proxy->URL());
    EXPECT_EQ(std::string(std::getenv("https_proxy")), route.proxy->URL());
    EXPECT_EQ(std::string(std::getenv("VLC_PLUGIN_PATH")), route.pluginFolder->string());
    EXPECT_EQ(std::getenv("no_proxy"), nullptr);
    route.proxy->Serve();
    EXPECT_EQ(threadsOfThisProcess(), before + 1);
    route.proxy->Close();
}

TEST(PlayableAddress, OnlyNetworkStreams) {
    struct Case {
        std::string address;
        bool playable;
    };
    const Case cases[] = {
        {"http://prov.example:8080/live/u/p/11.ts", true},
        {"https://prov.example/movie/u/p/501.mkv", true},
        {"HTTP://PROV.EXAMPLE/live.ts", true},
        {"http://127.0.0.1:40123/dvr/0123abcd", true},
        {"http://user:pass@prov.example/live.ts", true},
        {"file:///home/ana/.ssh/id_rsa", false},
        {"/home/ana/film.mkv", false},
        {"v4l2:///dev/video0", false},
        {"screen://", false},
        {"dshow://", false},
        {"smb://host/share/film.mkv", false},
        {"rtsp://camera/stream", false},
        {"vlc://quit", false},
        {"http://", false},
        {"http:///path", false},
        {"http://:80/path", false},
        {"http:/prov.example/x", false},
        {"http://prov.example/a\nb", false},
        {"http://prov.example/a\x7f", false},
        {std::string("http://prov.example/a\0b", 23), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPlayableAddress(c.address), c.playable) << c.address;
}

TEST(ExternalLinks, OnlyWebLinksAndTheContactSchemeOpen) {
    ScopedEnv contact("VORNEX_CONTACT_URL", "tg://resolve?domain=vornex_support");
    struct Case {
        std::string address;
        bool openable;
    };
    const Case cases[] = {
        {"https://t.me/vornex", true},
        {"http://www.youtube.com/watch?v=abc", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"tg://resolve?domain=other", true},
        {"TG://resolve?domain=other", true},
        {"https:///no-host", false},
        {"file:///etc/passwd", false},
        {"/home/ana/script.sh", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"ftp://example.org/x", false},
        {"vornex-probe://contact", false},
        {"data:text/html,<b>x</b>", false},
        {std::string("https://t.me/a\0b", 16), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOpenableLink(c.address), c.openable) << c.address;

    ScopedEnv web("VORNEX_CONTACT_URL", "https://t.me/vornex_support");
    EXPECT_FALSE(IsOpenableLink("tg://resolve?domain=other")) << "the scheme follows the setting";
}

TEST(NavigationPolicy, OnlyThePageOriginStaysInside) {
    ScopedEnv contact("VORNEX_CONTACT_URL", "tg://resolve?domain=vornex_support");
    const std::string origin = OriginOf("http://127.0.0.1:41234/?launch=abc");
    ASSERT_EQ(origin, "http://127.0.0.1:41234");
    struct Case {
        std::string target;
        bool userGesture;
        Navigation want;
    };
    const Case cases[] = {
        {"http://127.0.0.1:41234/", false, Navigation::Inside},
        {"http://127.0.0.1:41234/index.html#player", true, Navigation::Inside},
        {"http://127.0.0.1:41234?x=1", false, Navigation::Inside},
        {"http://127.0.0.1:412345/", false, Navigation::Refused},
        {"http://127.0.0.1:4123/", true, Navigation::Outside},
        {"http://127.0.0.1:41234@evil.example/", false, Navigation::Refused},
        {"https://127.0.0.1:41234/", false, Navigation::Refused},
        {"http://localhost:41234/", false, Navigation::Refused},
        {"https://t.me/vornex", true, Navigation::Outside},
        {"https://t.me/vornex", false, Navigation::Refused},
        {"tg://resolve?domain=x", true, Navigation::Outside},
        {"file:///etc/passwd", true, Navigation::Refused},
        {"about:blank", false, Navigation::Refused},
        {"data:text/html,x", true, Navigation::Refused},
        {"blob:http://127.0.0.1:41234/7f1c0e2a-9d3b", false, Navigation::Inside},  // a file the page saves
        {"blob:http://127.0.0.1:4123/7f1c0e2a-9d3b", true, Navigation::Refused},
        {"blob:null/7f1c0e2a-9d3b", true, Navigation::Refused},
        {"", false, Navigation::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideNavigation(origin, c.target, c.userGesture), c.want)
            << c.target << " gesture " << c.userGesture;
    EXPECT_EQ(DecideNavigation("", "http://127.0.0.1:41234/", false), Navigation::Refused)
        << "nothing is inside before the first page";
}

TEST(FreeDownloadPath, KeepsOnlyTheNameAndNumbersItWhileTaken) {
    TempFolder downloads;
    const auto folder = downloads.path();
    EXPECT_EQ(FreeDownloadPath(folder, "Programme_VORNEX.m3u"), folder / "Programme_VORNEX.m3u");
    std::ofstream(folder / "Programme_VORNEX.m3u") << "older";
    std::ofstream(folder / "Programme_VORNEX (2).m3u") << "older";
    EXPECT_EQ(FreeDownloadPath(folder, "Programme_VORNEX.m3u"), folder / "Programme_VORNEX (3).m3u");
    EXPECT_EQ(FreeDownloadPath(folder, "../../.bashrc"), folder / ".bashrc");
    EXPECT_EQ(FreeDownloadPath(folder, "/etc/passwd"), folder / "passwd");
    EXPECT_EQ(FreeDownloadPath(folder, ".."), folder / "Téléchargement");
    EXPECT_EQ(FreeDownloadPath(folder, ""), folder / "Téléchargement");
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
