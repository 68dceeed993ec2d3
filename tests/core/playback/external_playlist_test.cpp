/*
 * Checks the whole text ExternalPlaylistText builds from a title, an agent, an address and a
 * position in milliseconds. The text is M3U: header, title line, agent option, an optional start
 * time, then the address. Comparing it in full also pins the order of the lines and the newline
 * after each.
 */
#include "core/playback/external_playlist.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(ExternalPlaylist, StartTimeIsInWholeSecondsAndOnlyFromOneMillisecond) {
    // Division drops the rest: 754321 ms gives 754, and 1 ms gives 0 but still writes the line. At
    // 0 or below the line is left out.
    const struct {
        std::int64_t position;
        const char* startLine;
    } cases[] = {
        {754321, "#EXTVLCOPT:start-time=754\n"},
        {400, "#EXTVLCOPT:start-time=0\n"},
        {1, "#EXTVLCOPT:start-time=0\n"},
        {0, ""},
        {-5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExternalPlaylistText("Le Convoi", "VLC/3", "http://h/movie/u/p/1.mkv", c.position),
                  std::string("#EXTM3U\n#EXTINF:-1,Le Convoi\n#EXTVLCOPT:http-user-agent=VLC/3\n") + c.startLine +
                      "http://h/movie/u/p/1.mkv\n")
            << c.position;
    }
}

TEST(ExternalPlaylist, NoValueCanAddALine) {
    const std::string text = ExternalPlaylistText("Deux\r\nlignes\n", "agent\n#EXTVLCOPT:x=1",
                                                  "http://h/1.ts\r\nfile:///etc/passwd", 0);
    // CR and LF each become one space, so "\r\n" leaves two spaces and the option text stays
    // inside the agent's own line.
    EXPECT_EQ(text,
              "#EXTM3U\n#EXTINF:-1,Deux  lignes \n#EXTVLCOPT:http-user-agent=agent #EXTVLCOPT:x=1\n"
              "http://h/1.ts  file:///etc/passwd\n");
    EXPECT_EQ(ExternalPlaylistText("", "", "http://h/1.ts", 0),
              "#EXTM3U\n#EXTINF:-1,\n#EXTVLCOPT:http-user-agent=\nhttp://h/1.ts\n")
        << "the agent line stays when the agent is empty";
}

}  // namespace
}  // namespace vornex
