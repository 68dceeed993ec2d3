// The looped clip, made packet by packet without a server.
#include "media/ts_loop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ts_check.hpp"

namespace {

using vornex::fake::TsLoop;

std::string clipBytes() {
    std::ifstream in(std::string(FAKE_MEDIA_DIR) + "/live-clip.ts", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Indices from packetsPerLoop() on ask for later repetitions, so one call can cross the seam
// between them.
std::string endless(const TsLoop& loop, std::uint64_t packets, std::uint64_t base) {
    std::string out;
    for (std::uint64_t i = 0; i < packets; ++i) {
        auto packet = loop.packet(i, base);
        out.append(reinterpret_cast<const char*>(packet.data()), packet.size());
    }
    return out;
}

TEST(TsLoop, FirstRepetitionIsTheClipItself) {
    std::string clip = clipBytes();
    ASSERT_FALSE(clip.empty()) << "media not prepared";
    TsLoop loop(clip);
    // With a base of 0 the first pass must match the clip byte for byte, clocks and counters
    // included.
    EXPECT_EQ(endless(loop, loop.packetsPerLoop(), 0), clip);
    // Video at 25 images/s and MP2 frames meet every 4.8 s: the clip's real length.
    EXPECT_EQ(loop.loopTicks(), 432000u);
}

TEST(TsLoop, ClocksAndCountersRunOnAcrossThreeRepetitions) {
    TsLoop loop(clipBytes());
    // Three repetitions contain two seams, where a clock or counter could jump. The base is
    // nonzero here, unlike in the test above.
    auto report = fake_test::inspect(endless(loop, loop.packetsPerLoop() * 3, 90000 * 1000));
    EXPECT_FALSE(report.syncLost);
    EXPECT_EQ(report.counterErrors, 0);
    ASSERT_GT(report.pcrs.size(), 10u);
    for (std::size_t i = 1; i < report.pcrs.size(); ++i) {
        ASSERT_GT(report.pcrs[i], report.pcrs[i - 1]) << "PCR " << i;
        // 27,000,000 / 10 is 100 ms at 27 MHz, the limit for the step between two clocks.
        EXPECT_LT(report.pcrs[i] - report.pcrs[i - 1], 27000000u / 10) << "PCR gap at " << i;
    }
    // At least two full loops, 9.6 s. The span over three falls short of 14.4 s because it ends at
    // the last PCR, not at the end of the loop.
    EXPECT_GE(report.pcrs.back() - report.pcrs.front(), 2 * 432000u * 300);
    ASSERT_EQ(report.pts.size(), 2u);
    for (const auto& [pid, stamps] : report.pts) {
        std::uint64_t widest = 0;
        for (std::size_t i = 1; i < stamps.size(); ++i) {
            // Holds only while pictures are stored in display order; a clip with B-frames would
            // have stamps that step back.
            ASSERT_GT(stamps[i], stamps[i - 1]) << "pid " << pid << " at " << i;
            widest = std::max(widest, stamps[i] - stamps[i - 1]);
        }
        // The seam adds no gap beyond the stream's own spacing (3,600 video, 15,120 audio PES).
        EXPECT_LE(widest, 15120u) << "pid " << pid;
    }
}

TEST(TsLoop, RefusesWhatIsNotATransportStream) {
    // First four full-sized packets with a wrong sync byte, then the right byte but less than one
    // packet.
    EXPECT_THROW(TsLoop(std::string(188 * 4, 'x')), std::runtime_error);
    EXPECT_THROW(TsLoop(std::string(100, '\x47')), std::runtime_error);
}

}  // namespace
