/*
 * Finds out which of a fixed table of players are present and opens a playlist with the chosen
 * one. PlayerSearch::For turns the environment into folder lists; PlayerCommandFor probes those
 * folders and yields a ready argument list, empty when there is nothing to start. InstalledPlayers
 * uses that same function as its presence test, so a player is listed under the same conditions
 * that let OpenPlayer start it. Results are not cached: the disk is probed again on each call.
 */
#include "desktop/external_players.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/playback/external_playlist.hpp"
#include "desktop/child_process.hpp"
#include "desktop/external_link.hpp"

namespace vornex {
namespace {

constexpr std::string_view kInvalidPlaylist = "Fichier de lecture invalide.";
constexpr std::string_view kCannotStart = "Impossible d’ouvrir ce lecteur.";
constexpr std::string_view kPlaylistExtension = ".m3u";

// Players that open an M3U playlist given as their one argument.
struct KnownPlayer {
    std::string_view id;
    std::string_view name;
    std::string_view program;     // its executable's name
    std::string_view flatpakApp;  // its Flatpak application id
};

constexpr KnownPlayer kPlayers[] = {
    {"vlc", "VLC", "vlc", "org.videolan.VLC"},
    {"mpv", "mpv", "mpv", "io.mpv.Mpv"},
    {"celluloid", "Celluloid", "celluloid", "io.github.celluloid_player.Celluloid"},
    {"smplayer", "SMPlayer", "smplayer", "info.smplayer.SMPlayer"},
    {"haruna", "Haruna", "haruna", "org.kde.haruna"},
    {"totem", "Vidéos (Totem)", "totem", "org.gnome.Totem"},
    {"kodi", "Kodi", "kodi", "tv.kodi.Kodi"},
};

const std::filesystem::path kUsualFolders[] = {"/usr/bin", "/usr/local/bin"};

// Snap packages run confined to the non-hidden files of the home folder: they could not read the
// playlist in the configuration folder, so they are not offered.
bool isSnap(const std::filesystem::path& file) {
    // A snap command is normally a link to the snap launcher itself, so resolving /snap/bin/vlc
    // ends in a file named "snap". If resolving fails, the path is empty and the answer is false.
    std::error_code error;
    return std::filesystem::canonical(file, error).filename() == "snap";
}

bool isProgram(const std::filesystem::path& file) {
    std::error_code error;
    return file.is_absolute() && std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0 &&
           !isSnap(file);
}

// The first folder holding the program wins, so the order of `folders` is the order of preference;
// an empty path means not found.
std::filesystem::path findIn(const std::vector<std::filesystem::path>& folders, std::string_view name) {
    for (const auto& folder : folders)
        if (isProgram(folder / name)) return folder / name;
    return {};
}

const KnownPlayer* knownPlayer(std::string_view id) {
    for (const KnownPlayer& player : kPlayers)
        if (player.id == id) return &player;
    return nullptr;
}

bool isPlaylistPath(const std::string& path) {
    const std::filesystem::path file(path);
    if (!file.is_absolute() || path.size() <= kPlaylistExtension.size()) return false;
    std::string extension = path.substr(path.size() - kPlaylistExtension.size());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == kPlaylistExtension;
}

}  // namespace

PlayerSearch PlayerSearch::For(const Environment& environment) {
    PlayerSearch search;
    const std::string path = environment.Get("PATH").value_or("");
    // Splits PATH at colons: "/opt/bin:bin:/usr/bin" keeps /opt/bin and /usr/bin and drops "bin".
    // Without a further colon, find gives npos and min cuts it to the length, so the last entry is
    // taken and `start` then passes the end. An empty PATH gives one empty entry, dropped as not
    // absolute.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::filesystem::path folder(path.substr(start, end - start));
        // A relative entry would depend on our working folder.
        if (folder.is_absolute()) search.programFolders.push_back(folder);
        start = end + 1;
    }
    for (const auto& folder : kUsualFolders) search.programFolders.push_back(folder);

    std::filesystem::path data(environment.Get("XDG_DATA_HOME").value_or(""));
    // A relative or unset XDG_DATA_HOME falls back to HOME. With no HOME either, the result is the
    // relative ".local/share", and the next test leaves the per-user folder out.
    if (!data.is_absolute()) data = std::filesystem::path(environment.Get("HOME").value_or("")) / ".local/share";
    if (data.is_absolute()) search.flatpakExports.push_back(data / "flatpak/exports/bin");
    search.flatpakExports.emplace_back("/var/lib/flatpak/exports/bin");
    return search;
}

PlayerCommand PlayerCommandFor(const std::string& id, const std::string& playlist, const PlayerSearch& search) {
    const KnownPlayer* player = knownPlayer(id);
    if (player == nullptr) return {};
    // A program found in the folders is preferred to the Flatpak application of the same player,
    // and gets the playlist as its one argument.
    if (const auto program = findIn(search.programFolders, player->program); !program.empty())
        return {program.string(), playlist};
    const auto flatpak = findIn(search.programFolders, "flatpak");
    // Both are needed: the flatpak tool that runs the application, and the application's own
    // launcher in an export folder, which shows it is installed.
    if (flatpak.empty() || findIn(search.flatpakExports, player->flatpakApp).empty()) return {};
    // The sandbox sees the playlist through the document portal, not through our private folder.
    return {flatpak.string(), "run", "--file-forwarding", std::string(player->flatpakApp), "@@", playlist, "@@"};
}

Value InstalledPlayers(const PlayerSearch& search) {
    ValueList players{Value{{"id", std::string(kDefaultPlayer)}, {"name", std::string(kDefaultPlayerName)}}};
    // "/" only fills the playlist's place: the command is tested for being empty and then dropped.
    for (const KnownPlayer& player : kPlayers)
        if (!PlayerCommandFor(std::string(player.id), "/", search).empty())
            players.push_back(Value{{"id", std::string(player.id)}, {"name", std::string(player.name)}});
    return Value(std::move(players));
}

void OpenPlayer(const std::string& player, const std::string& path, const PlayerSearch& search,
                const Environment& environment) {
    // The system's default application goes through OpenExternal, which makes its own playlist
    // checks and throws its own errors.
    if (player.empty() || player == kDefaultPlayer) {
        OpenExternal(path, &environment);
        return;
    }
    // Checked before the player is looked up, so a bad path is reported as such even for a player
    // that is not installed.
    if (!isPlaylistPath(path)) throw Error(std::string(kInvalidPlaylist));
    const PlayerCommand command = PlayerCommandFor(player, path, search);
    if (command.empty()) throw Error(std::string(kPlayerNotInstalled));
    if (!StartDetached(command, environment)) throw Error(std::string(kCannotStart));
}

}  // namespace vornex
