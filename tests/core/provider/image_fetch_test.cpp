/*
 * Serves prepared HTTP replies from a loopback server and checks what an image download yields: a
 * media type on success, or an error text that tells an oversized image from a broken transfer.
 */
#include "core/provider/image_fetch.hpp"

#include <gtest/gtest.h>

#include "core/net/http_client.hpp"
#include "core/net/loopback_origin.hpp"

namespace vornex {
namespace {

using testing::LoopbackOrigin;
using testing::OriginConnection;

TEST(FetchImage, OnlyAnImageOverTheLimitIsTooLarge) {
    // Eight signature bytes and 100 of filler make the declared length of 108. The first reply has
    // no Content-Type, so "image/png" has to come from these bytes.
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(100, 'p');
    struct Case {
        const char* name;
        std::string reply;  // sent as it is, then the connection closes
        std::string outcome;
    };
    // 8388609 is one byte over 8 MiB. The last reply promises 1000 bytes and closes after 108.
    const Case cases[] = {
        {"image", "HTTP/1.1 200 OK\r\nContent-Length: 108\r\n\r\n" + png, "image/png"},
        {"one byte over",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 8388609\r\n\r\n" +
             std::string(kMaxImageBytes + 1, 'x'),
         "Image trop volumineuse."},
        {"broken off", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n" + png,
         "Le transfert a été interrompu."},
    };
    for (const auto& c : cases) {
        LoopbackOrigin origin([&](OriginConnection& connection) {
            if (connection.Read()) connection.Send(c.reply);
        });
        std::string outcome;
        try {
            outcome =
                FetchImage(Context::Background(), HttpClient(NewIPv4Transport()), origin.Url("/a.png"), "")
                    .type;
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace vornex
