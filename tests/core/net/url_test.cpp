#include "core/net/url.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(UrlTest, AnOriginReadAgainIsTheSameOrigin) {
    struct Case {
        std::string url;
        std::string origin;
    } cases[] = {
        {"HTTP://Example.COM/path?q=1", "http://example.com:80"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"http://[::1]:9/", "http://[::1]:9"},
        {"http://%65xample.com/", "http://example.com:80"},
        // An escape whose decoding leaves another escape is not a host.
        {"P:/%%64A", ""},
        {"http://%2564a/", ""},
        {"http://66%2e6/", ""},  // spells an address only once decoded
        {"http://66.6/", "http://66.0.0.6:80"},
        {"not a url", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string origin = OriginOf(c.url);
        EXPECT_EQ(origin, c.origin);
        if (!origin.empty()) EXPECT_EQ(OriginOf(origin), origin);
    }
}

}  // namespace
}  // namespace vornex
