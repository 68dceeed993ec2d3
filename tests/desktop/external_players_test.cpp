// External players found in folders of our own, started for real: stub players that record what
// they were given.

#include "desktop/external_players.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/errors.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempFolder;

// Checks how players are looked up from an Environment, which command each one gets, and how
// OpenPlayer starts or refuses them. Every test builds its own folders of stub scripts and passes
// their location through PATH and HOME, so the players installed on the machine stay out of the
// lookup unless a test adds system folders. A started stub leaves a record of its pid, arguments
// and variables, and the tests read it back; refusals are compared by message.
constexpr std::string_view kNotInstalled = "Ce lecteur n’est pas installé sur cet ordinateur.";

std::string read(const std::filesystem::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

class ExternalPlayers : public ::testing::Test {
protected:
    // A program that writes its pid, its arguments and its proxy variables to `record`.
    std::filesystem::path stub(const std::filesystem::path& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        const auto file = folder / name;
        // The record is written under a temporary name and then renamed in the same folder, so it
        // appears complete or not at all. That is why waitForRecord only tests for existence. The
        // pid is the script's own shell, the process the test later looks for in /proc.
        std::ofstream(file) << "#!/bin/sh\n{ echo \"pid=$$\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
                               " echo \"proxy=${http_proxy:-none} plugins=${VLC_PLUGIN_PATH:-none}\"; } > '"
                            << record.string() << ".tmp' && mv '" << record.string() << ".tmp' '" << record.string()
                            << "'\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }

    // Nothing is copied from the test process, so a variable missing here can reach a stub only by
    // leaking. HOME is a subfolder of the temporary one, where the Flatpak exports are placed.
    Environment environmentWith(const std::string& path) const {
        return Environment({"PATH=" + path, "HOME=" + (home.path() / "home").string(), "LANG=fr_FR.UTF-8"});
    }

    // The same environment serves both the search and the start. Without an Error the result is
    // "opened", so one comparison covers success and refusal.
    std::string failureOf(const std::string& player, const std::string& path, const Environment& environment) {
        try {
            OpenPlayer(player, path, PlayerSearch::For(environment), environment);
        } catch (const Error& error) {
            return error.what();
        }
        return "opened";
    }

    std::string waitForRecord() {
        for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(50ms);
        return read(record);
    }

    // Must stay the first member: record and playlist are built from its path, and members are
    // initialised in declaration order.
    TempFolder home;
    std::filesystem::path record = home.path() / "record.txt";
    // The upper-case extension is deliberate: this path has to be accepted as a playlist too.
    std::filesystem::path playlist = home.path() / "Lecture-externe.M3U";
};

TEST_F(ExternalPlayers, TheListHasTheDefaultThenTheInstalledPlayersInTableOrder) {
    const auto bin = home.path() / "bin";
    stub(bin, "vlc");
    stub(home.path() / "later", "kodi");
    std::ofstream(bin / "mpv") << "not a program";  // not executable: not installed
    // A Flatpak application counts only with the flatpak program to run it.
    const auto exports = home.path() / "home/.local/share/flatpak/exports/bin";
    stub(exports, "io.github.celluloid_player.Celluloid");

    // The relative entry sits between the two real folders, so finding kodi shows that the search
    // goes on past it.
    const Environment without = environmentWith(bin.string() + ":relative:" + (home.path() / "later").string());
    const std::string lookedFor = EncodeJSON(InstalledPlayers(PlayerSearch::For(without)));
    // Matching both entries as one string also proves that VLC directly follows the default.
    EXPECT_NE(lookedFor.find(R"({"id":"default","name":"Lecteur par défaut du système"},{"id":"vlc","name":"VLC"})"),
              std::string::npos)
        << lookedFor;
    EXPECT_EQ(lookedFor.find("celluloid"), std::string::npos) << lookedFor;
    EXPECT_EQ(lookedFor.find("\"mpv\""), std::string::npos) << lookedFor;
    EXPECT_NE(lookedFor.find(R"({"id":"kodi","name":"Kodi"})"), std::string::npos) << lookedFor;

    stub(bin, "flatpak");
    const PlayerSearch search = PlayerSearch::For(environmentWith(bin.string()));
    // The @@ marks tell flatpak which argument is a file to make available inside the sandbox.
    EXPECT_EQ(PlayerCommandFor("celluloid", "/p.m3u", search),
              (PlayerCommand{(bin / "flatpak").string(), "run", "--file-forwarding",
                             "io.github.celluloid_player.Celluloid", "@@", "/p.m3u", "@@"}));
    EXPECT_EQ(PlayerCommandFor("vlc", "/p.m3u", search), (PlayerCommand{(bin / "vlc").string(), "/p.m3u"}));
    // Joined to the bin folder this would name a real executable, yet only an id from the table
    // may yield a command.
    EXPECT_TRUE(PlayerCommandFor("../bin/vlc", "/p.m3u", search).empty());
}

TEST_F(ExternalPlayers, APlayerGetsThePlaylistAloneAndTheGivenEnvironmentAndIsReaped) {
    const auto bin = home.path() / "bin";
    stub(bin, "mpv");
    std::ofstream(playlist) << "#EXTM3U\n";
    // The program's own proxy and plug-in folder are in the process's environment, not in the one given.
    const ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    const ScopedEnv plugins("VLC_PLUGIN_PATH", "/nowhere");
    // The system folders are needed because the stub calls mv, which it finds through the PATH
    // given here.
    ASSERT_EQ(failureOf("mpv", playlist.string(), environmentWith(bin.string() + ":/usr/bin:/bin")), "opened");

    const std::string seen = waitForRecord();
    // The argument line must be followed at once by the proxy line, so nothing comes after the
    // playlist; the next check rules out an argument before it.
    EXPECT_NE(seen.find("\narg=" + playlist.string() + "\nproxy=none plugins=none\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("arg=", seen.find("arg=") + 1), std::string::npos) << "one argument only: " << seen;
    ASSERT_TRUE(seen.starts_with("pid=")) << seen;
    // For "pid=1234" the line break is at 8, so four characters are taken from position 4.
    const std::string pid = seen.substr(4, seen.find('\n') - 4);
    bool reaped = false;
    for (int i = 0; i < 200 && !reaped; ++i) {
        // An ended process keeps its /proc entry until its parent has waited for it, so the entry
        // going away shows the player was reaped.
        reaped = !std::filesystem::exists("/proc/" + pid);
        if (!reaped) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(reaped) << "the ended player is left as a zombie";
}

TEST_F(ExternalPlayers, RefusalsTellTheUserWhy) {
    const auto bin = home.path() / "bin";
    stub(bin, "vlc");
    const Environment environment = environmentWith(bin.string());
    // In the first two rows the player is installed, so only the path can be at fault. The other
    // three name a playlist that this test does not create, and still expect the message about the
    // player.
    const struct {
        std::string player, path;
        std::string_view error;
    } cases[] = {
        {"vlc", "relative/Lecture-externe.m3u", "Fichier de lecture invalide."},
        {"vlc", (home.path() / "Lecture-externe.txt").string(), "Fichier de lecture invalide."},
        {"mpv", playlist.string(), kNotInstalled},       // in the table, not installed
        {"wmp", playlist.string(), kNotInstalled},       // not in the table
        {"/bin/sh", playlist.string(), kNotInstalled},  // only ids of the table
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.player, c.path, environment), c.error) << c.player << " " << c.path;
    EXPECT_FALSE(std::filesystem::exists(record)) << "nothing was started";
}

}  // namespace
}  // namespace vornex
