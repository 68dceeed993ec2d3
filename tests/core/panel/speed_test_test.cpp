/*
 * Runs the speed measurement against a local origin three times, with the base address ending in
 * no slash, one and two. Each run must report the full byte count, and the origin must have seen
 * the same target each time.
 */
#include "core/panel/speed_test.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "core/net/loopback_origin.hpp"

namespace vornex {
namespace {

using testing::Answering;
using testing::LoopbackOrigin;
using testing::OriginRequest;
using testing::Reply;

TEST(SpeedTest, ASettingEndingWithASlashAsksForTheSameAddress) {
    std::mutex mu;
    std::vector<std::string> targets;
    LoopbackOrigin origin(Answering([&](const OriginRequest& request) {
        std::lock_guard lock(mu);
        targets.push_back(request.target);
        return Reply(200, std::string(kSpeedTestBytes, 'x'));
    }));
    const HttpClient http(NewIPv4Transport({}));
    for (const std::string& base : {origin.Url(""), origin.Url("/"), origin.Url("//")}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(MeasureSpeed(Context::Background(), http, base).bytes, kSpeedTestBytes);
    }
    // One entry per base address, so a missing or repeated request fails as well.
    const std::vector<std::string> expected(3, "/__down?bytes=5000000");
    EXPECT_EQ(targets, expected);
}

}  // namespace
}  // namespace vornex
