// The recorder replacing the provider's connection in place: a connection that ends or stays
// silent is reopened when the caller permits it, and the new one goes on in the same recording.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/playback/dvr.hpp"
#include "core/playback/dvr_fixture.hpp"
#include "core/playback/ts_packets.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::Feed;
using testing::SerialOf;
using testing::ServeAll;
using testing::ServePath;
using testing::TsPacketWith;

// Connections handed out one after the other: the recorder's first open gets feeds[0], and so on.
struct Provider {
    std::vector<Feed> feeds;
    std::atomic<int> opened{0};

    explicit Provider(int connections) : feeds(connections) {}
    DVR::SourceOpener Opener() {
        return [this](const Context& connection) -> std::unique_ptr<DVRSource> {
            const int index = opened++;
            if (index >= static_cast<int>(feeds.size())) throw Error("refusé");
            return feeds[index].Source()(connection);
        };
    }
};

// `count` packets from serial `first`, a PCR every tenth one at `pcrOrigin` plus 40 ms per packet.
std::string packets(std::uint32_t first, std::uint32_t count, std::int64_t pcrOrigin) {
    std::string bytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::optional<std::int64_t> pcr;
        if (i % 10 == 0) pcr = pcrOrigin + std::int64_t{i} * 3600;
        bytes += TsPacketWith(0x100, first + i, pcr);
    }
    return bytes;
}

std::vector<std::int64_t> pcrsOf(const std::string& body) {
    std::vector<std::int64_t> pcrs;
    for (std::size_t at = 0; at + 188 <= body.size(); at += 188)
        if (auto pcr = PacketPCR(reinterpret_cast<const std::uint8_t*>(body.data() + at)))
            pcrs.push_back(*pcr);
    return pcrs;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(DVRReconnectTest, EndedConnectionIsReplacedWhilePermittedAndItsClockContinues) {
    Provider provider(3);
    // The provider cuts twice; the second connection restarts its clock from 0 in the middle of
    // a packet, the third jumps an hour ahead.
    provider.feeds[0].Push(packets(0, 400, 900'000));
    provider.feeds[0].End();
    provider.feeds[1].Push(packets(1000, 400, 0).substr(0, 188 * 399 + 100));
    provider.feeds[1].Fail();
    provider.feeds[2].Push(packets(2000, 400, 900'000 + 3600 * 90'000));
    provider.feeds[2].End();
    std::atomic<int> asked{0};
    DVR dvr;
    dvr.Start(Context(), provider.Opener(), [&] { return ++asked <= 2; });
    const auto [status, body] = ServeAll(dvr, ServePath(dvr), "at=0");  // until the recording ends
    ASSERT_EQ(status, 200);
    EXPECT_EQ(asked.load(), 3) << "asked at each end; the third end is not permitted";
    EXPECT_EQ(provider.opened.load(), 3);

    // The three connections follow each other in whole packets; the broken last packet is dropped.
    ASSERT_EQ(body.size() % 188, 0u);
    ASSERT_EQ(body.size(), (400u + 399u + 400u) * 188);
    EXPECT_EQ(SerialOf(body.substr(399 * 188, 188)), 399u);
    EXPECT_EQ(SerialOf(body.substr(400 * 188, 188)), 1000u);
    EXPECT_EQ(SerialOf(body.substr(799 * 188, 188)), 2000u);
    // One time line that never goes back, and jumps by no more than the time the test took.
    const std::vector<std::int64_t> pcrs = pcrsOf(body);
    ASSERT_EQ(pcrs.size(), 120u);
    for (std::size_t i = 1; i < pcrs.size(); ++i) {
        EXPECT_GE(pcrs[i], pcrs[i - 1]) << i;
        EXPECT_LT(pcrs[i] - pcrs[i - 1], 36'000 + 10 * 90'000) << i;
    }
    const DVR::Span span = dvr.Range();
    EXPECT_GE(span.last, (pcrs.back() - pcrs.front()) / 90 - 300);
}

TEST(DVRReconnectTest, WithoutPermissionTheRecordingEndsAsBefore) {
    Provider provider(2);
    provider.feeds[0].Push(packets(0, 400, 0));
    provider.feeds[0].Fail();
    DVR dvr;
    dvr.Start(Context(), provider.Opener(), [] { return false; });
    const auto [status, body] = ServeAll(dvr, ServePath(dvr), "at=0");
    EXPECT_EQ(body.size(), 400u * 188);
    EXPECT_EQ(provider.opened.load(), 1);
}

TEST(DVRReconnectTest, SilentConnectionIsReplacedOnceThePermitAllows) {
    Provider provider(2);
    provider.feeds[0].Push(packets(0, 400, 0));  // then nothing, the connection open
    provider.feeds[1].Push(packets(1000, 400, 0));
    std::atomic<bool> allowed{false};
    std::atomic<int> asked{0};
    DVR dvr;
    dvr.Start(Context(), provider.Opener(), [&] {
        ++asked;
        return allowed.load();
    });
    // Past the silence, it asks and keeps the connection while refused.
    ASSERT_TRUE(waitFor([&] { return asked > 0; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(provider.opened.load(), 1);
    EXPECT_FALSE(provider.feeds[0].Closed());

    allowed = true;
    ASSERT_TRUE(waitFor([&] { return provider.opened == 2; }));
    EXPECT_TRUE(waitFor([&] { return provider.feeds[0].Closed(); })) << "the silent connection is let go";
    provider.feeds[1].End();
    allowed = false;
    const auto [status, body] = ServeAll(dvr, ServePath(dvr), "at=0");
    EXPECT_EQ(body.size(), 800u * 188);
    EXPECT_EQ(SerialOf(body.substr(400 * 188, 188)), 1000u);
}

TEST(DVRReconnectTest, NoReconnectBeforeTheBufferIsReady) {
    Provider provider(2);
    provider.feeds[0].Push(packets(0, 5, 0));
    provider.feeds[0].End();
    std::atomic<int> asked{0};
    DVR dvr;
    try {
        dvr.Start(Context(), provider.Opener(), [&] { return ++asked > 0; });
        FAIL() << "started";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Ce flux ne fournit pas de tampon MPEG-TS exploitable.");
    }
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(provider.opened.load(), 1);
}

}  // namespace
}  // namespace vornex
