/*
 * Builds the M3U text for an external player, passing each text value through OneLine before it
 * joins the playlist.
 */
#include "core/playback/external_playlist.hpp"

namespace vornex {

std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

std::string ExternalPlaylistText(std::string_view title, std::string_view agent, std::string_view address,
                                 std::int64_t positionMS) {
    std::string text = "#EXTM3U\n#EXTINF:-1," + OneLine(title) + "\n";
    text += "#EXTVLCOPT:http-user-agent=" + OneLine(agent) + "\n";
    // Division drops the fraction: 1,500 ms gives 1, and 999 ms gives 0.
    if (positionMS >= 1) text += "#EXTVLCOPT:start-time=" + std::to_string(positionMS / 1000) + "\n";
    text += OneLine(address) + "\n";
    return text;
}

}  // namespace vornex
