#pragma once
// The M3U playlist handed to external players and exported to the page.

#include <cstdint>
#include <string>
#include <string_view>

namespace vornex {

// The file, in the configuration folder, that external players are given; removed at close.
inline constexpr std::string_view kExternalPlaylistFile = "Lecture-externe.m3u";

// `text` on one line: every carriage return and line feed becomes a space, so that no value can
// add a line (an option or another address) to the playlist.
std::string OneLine(std::string_view text);

// The system's own player, offered first and always; opened through the desktop's opener.
inline constexpr std::string_view kDefaultPlayer = "default";
inline constexpr std::string_view kDefaultPlayerName = "Lecteur par défaut du système";
inline constexpr std::string_view kPlayerNotInstalled = "Ce lecteur n’est pas installé sur cet ordinateur.";

// "#EXTM3U", the title, the user agent, the start time in whole seconds when `positionMS` is at
// least 1, then the address; each line ends with a line feed.
std::string ExternalPlaylistText(std::string_view title, std::string_view agent, std::string_view address,
                                 std::int64_t positionMS);

}  // namespace vornex
