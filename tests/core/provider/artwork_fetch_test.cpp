#include "core/provider/artwork_fetch.hpp"

#include <gtest/gtest.h>

#include "core/net/http_client.hpp"
#include "core/net/loopback_origin.hpp"

namespace vornex {
namespace {

using testing::LoopbackOrigin;
using testing::OriginConnection;

// The type FetchImage gives for an origin answering `reply` to one request, or its error text.
std::string typeOrError(const std::string& reply) {
    LoopbackOrigin origin([&](OriginConnection& connection) {
        if (connection.Read()) connection.Send(reply);
    });
    try {
        return FetchImage(Context::Background(), HttpClient(NewIPv4Transport()), origin.Url("/a.png"), "").type;
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(FetchImage, OnlyAnImageOverTheLimitIsTooLarge) {
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(100, 'p');
    struct Case {
        const char* name;
        std::string reply;  // sent as it is, then the connection closes
        std::string outcome;
    };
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
        EXPECT_EQ(typeOrError(c.reply), c.outcome) << c.name;
    }
}

// The type is served to the page again: it comes from the bytes or from a fixed list, never from
// the answer's own text.
TEST(FetchImage, TypeIsSniffedOrTakenFromAFixedList) {
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(100, 'p');
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";
    struct Case {
        const char* name;
        std::string type;  // the answer's Content-Type line, sent as it is
        std::string body;
        std::string outcome;
    };
    const Case cases[] = {
        {"a header smuggled behind a bare CR", "image/png\rSet-Cookie: a=b", png, "image/png"},
        {"a type the bytes contradict", "image/gif", png, "image/png"},
        {"an unknown image type", "image/x-mine", png, "image/png"},
        {"an image type over a page", "image/png", "<!doctype html><p>x</p>", "Image invalide."},
        {"SVG, named with parameters", "Image/SVG+XML; charset=utf-8", svg, "image/svg+xml"},
        {"an unlisted type on unknown bytes", "image/x-mine", "plain words", "Image invalide."},
    };
    for (const auto& c : cases) {
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + c.type + "\r\nContent-Length: " +
                                  std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        EXPECT_EQ(typeOrError(reply), c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace vornex
