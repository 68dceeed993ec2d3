#include "core/app/trailer_target.hpp"

#include <gtest/gtest.h>

#include "core/support/error_of.hpp"

namespace vornex {
namespace {

constexpr std::string_view kWatch = "https://www.youtube.com/watch";

TEST(TrailerTarget, YouTubeIdsWebPagesAndMediaFiles) {
    struct Case {
        std::string_view value, address;
        bool mediaFile;
    };
    const Case cases[] = {
        {"dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", false},
        {"a-b_c+d~e=f", "https://www.youtube.com/watch?v=a-b_c%2Bd~e%3Df", false},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", false},
        {"http://cdn.example/trailers/Film.MP4", "http://cdn.example/trailers/Film.MP4", true},
        {"HTTPS://cdn.example/hls/master.m3u8?token=1#t=3", "HTTPS://cdn.example/hls/master.m3u8?token=1#t=3",
         true},
        {"http://cdn.example:8080/a.webm", "http://cdn.example:8080/a.webm", true},
        {"http://cdn.example/a.ts", "http://cdn.example/a.ts", true},
        {"http://cdn.example/a.mkv/page", "http://cdn.example/a.mkv/page", false},
        {"http://cdn.example/page?file=a.mp4", "http://cdn.example/page?file=a.mp4", false},
        {"http://cdn.example?x=a.mp4", "http://cdn.example?x=a.mp4", false},
    };
    for (const Case& c : cases) {
        const TrailerTarget target = trailerTarget(c.value, kWatch);
        EXPECT_EQ(target.address, c.address) << c.value;
        EXPECT_EQ(target.mediaFile, c.mediaFile) << c.value;
    }
    EXPECT_EQ(trailerTarget("dQw4w9WgXcQ", "http://panel.test/watch?lang=fr").address,
              "http://panel.test/watch?lang=fr&v=dQw4w9WgXcQ");
}

TEST(TrailerTarget, OnlyHttpAddressesWithAHostAndNoUserInformation) {
    for (std::string_view refused :
         {"", "ftp://cdn.example/a.mp4", "file:///etc/passwd", "javascript:alert(1)",
          "www.youtube.com/watch?v=x", "http://user:secret@cdn.example/a.mp4", "http://user@cdn.example/page",
          "/relative/a.mp4", "http://cdn.example/a b.mp4", "smb://server/share/a.mkv", "trailer"})
        EXPECT_EQ(testing::ErrorOf([&] { trailerTarget(refused, kWatch); }), kNoTrailer) << refused;
    // An id whose watch page is not a web address is refused too.
    EXPECT_EQ(testing::ErrorOf([&] { trailerTarget("dQw4w9WgXcQ", "about:blank"); }), kNoTrailer);
}

}  // namespace
}  // namespace vornex
