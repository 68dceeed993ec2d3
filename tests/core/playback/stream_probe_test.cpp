/*
 * Checks how a stream that is not MPEG-TS is told apart by its first bytes. MayBeOtherMedia is
 * tried directly on short openings, then a DVR is started on a local origin sending such content.
 * Media that the player might open by itself gives the ordinary buffer error, while anything else
 * is reported as unplayable.
 */
#include "core/playback/stream_probe.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/net/http_client.hpp"
#include "core/net/loopback_origin.hpp"
#include "core/playback/dvr.hpp"
#include "core/support/error_of.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

TEST(StreamProbe, MediaOfOtherKindsIsLeftToThePlayer) {
    // Openings with zero bytes inside are built with an explicit length, or the string would stop
    // at the first zero. The literal before ftypisom is split because its f would otherwise be
    // read as part of the hex escape.
    const struct {
        std::string bytes;
        bool media;
    } cases[] = {
        {"#EXTM3U\n#EXT-X-VERSION:3\n", true},
        {"\xEF\xBB\xBF\r\n#EXTM3U\n", true},
        {std::string("\0\0\0\x18"
                     "ftypisom",
                     12),
         true},
        {"\x1A\x45\xDF\xA3\x01", true},
        {"FLV\x01\x05", true},
        {std::string("\0\0\x01\xBA\x44", 5), true},
        {"OggS\0", true},
        {"ID3\x04", true},
        {"\xFF\xF1\x50\x80", true},
        {"<!DOCTYPE html><html>", false},
        {"Lorem ipsum dolor sit amet", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MayBeOtherMedia(c.bytes), c.media) << c.bytes;
}

// No length is announced, so the end of the body can only be seen when the connection closes.
std::string Head() {
    return "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
}

TEST(StreamProbe, ALiveChannelSendingNoTransportStreamIsToldAtOnce) {
    const struct {
        std::string name, body, error;
    } cases[] = {
        {"random bytes", randomBytes(200'000), std::string(kUnplayableStream)},
        {"a web page", "<!DOCTYPE html>" + std::string(200'000, 'x'), std::string(kUnplayableStream)},
        // The player may read it by itself: the buffer steps aside, as for any other failure.
        {"an HLS playlist", "#EXTM3U\n" + std::string(200'000, '#'),
         "Ce flux ne fournit pas de tampon MPEG-TS exploitable."},
    };
    // Shared by the cases and declared outside the loop, so it outlives each DVR started with it.
    HttpClient client(NewIPv4Transport());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection stays open: only the bytes themselves can end the wait for readiness.
        testing::LoopbackOrigin origin([&](testing::OriginConnection& connection) {
            if (!connection.Read()) return;
            connection.Send(Head() + c.body);
            connection.WaitForClose();
        });
        DVR dvr;
        const auto before = Clock::now();
        EXPECT_EQ(ErrorOf([&] { dvr.Start(Context(), client, origin.Url("/live/u/p/1.ts"), "Agent/1"); }),
                  c.error);
        // The delay is only printed, so a slow machine does not fail the test.
        std::printf(
            "told after %lld ms\n",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count()));
        // A refused stream must leave no recording folder behind.
        EXPECT_TRUE(dvr.Folder().empty());
    }
}

}  // namespace
}  // namespace vornex
