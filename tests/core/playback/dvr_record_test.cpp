/*
 * Feeds prepared packet streams to a DVR and compares what it serves and what lies in its folder
 * with the packets that went in. A Feed supplies the bytes, Start records them, and ServeAll both
 * fetches the body and waits, since it returns only once the recording has ended. A test therefore
 * ends its feed before it serves, and looks at the part files or the range after that. The last
 * two tests leave the feed open to see a running recording being ended by Stop or by another
 * Start.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/playback/dvr.hpp"
#include "core/playback/dvr_fixture.hpp"
#include "support/owner_only.hpp"

namespace vornex {
namespace {

using testing::Feed;
using testing::ServeAll;
using testing::ServePath;
using testing::TsPacketWith;

// A PCR base has 33 bits and counts at 90 kHz, so it starts again from 0 after this many ticks,
// about 26.5 hours.
constexpr std::int64_t kWrap = std::int64_t{1} << 33;

// 200 packets after 100 bytes of garbage: the PCR of pid 0x100 starts 0.5 s before its counter
// wraps, later jumps back 200 ms; pid 0x200 also carries PCRs, and one packet flags a PCR in an
// adaptation field too short to hold it.
struct Fixture {
    std::string stream;
    std::string packets;  // what the recording must hold
};

Fixture ClockFixture() {
    // A PCR of -1 marks a packet without one; the pid 0 beside it is not used, such packets go out
    // on 0x100.
    std::vector<std::pair<int, std::int64_t>> pcrs(200, {0, -1});
    // 90 ticks make 1 ms. Packet 20 comes 27,000 ticks later, which gives the point at 300 ms, and
    // packet 40 another 27,000 later across the wrap, which gives 600.
    pcrs[0] = {0x100, kWrap - 45'000};
    pcrs[10] = {0x200, 0};
    pcrs[20] = {0x100, kWrap - 18'000};
    pcrs[40] = {0x100, 9'000};  // wrapped
    pcrs[50] = {0x200, kWrap - 1};
    pcrs[60] = {0x100, 36'000};
    // The step back must not restart the clock. Packet 60 stands at 900 ms with 36,000 ticks, so
    // packet 100 with 54,000 is at 1100, too close for a new point, and packet 120 with 90,000 is
    // at 1500.
    pcrs[80] = {0x100, 18'000};  // 200 ms backwards
    pcrs[100] = {0x100, 54'000};
    pcrs[120] = {0x100, 90'000};
    pcrs[160] = {0x100, 117'000};
    Fixture fixture;
    // Zero bytes hold no 0x47 sync byte, so the first packet starts right after them.
    fixture.stream.assign(100, '\0');
    for (std::uint32_t i = 0; i < pcrs.size(); ++i) {
        const auto [pid, pcr] = pcrs[i];
        std::string packet = pcr < 0 ? TsPacketWith(0x100, i) : TsPacketWith(pid, i, pcr);
        // A length of 1 covers the flags byte alone, so the PCR bytes behind it do not belong to
        // the field and must give no clock point.
        if (i == 30) packet = TsPacketWith(0x100, i, std::int64_t{5}, 1);
        fixture.packets += packet;
    }
    fixture.stream += fixture.packets;
    return fixture;
}

// (ms, packet index) of every clock point the fixture must give.
const std::vector<std::pair<std::int64_t, std::uint32_t>> kClockPoints = {
    {0, 0}, {300, 20}, {600, 40}, {900, 60}, {1500, 120}, {1800, 160}};

// A body shorter than a packet gives a serial no fixture uses, so the comparison fails instead of
// reading past the end.
std::uint32_t FirstSerial(const std::string& body) {
    return body.size() >= 188 ? testing::SerialOf(body) : ~0u;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every part file, in recording order, checked to hold whole packets only.
std::string PartsOf(const std::filesystem::path& folder, std::vector<std::string>* names = nullptr) {
    // Keyed by the number in the name, because directory order is unspecified and text order would
    // put 10485700 before 2097140.
    std::map<std::int64_t, std::filesystem::path> parts;
    // Other files, such as the lock, have no number for stoll to parse.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".ts") parts[std::stoll(entry.path().stem().string())] = entry.path();
    std::string all;
    for (const auto& [start, path] : parts) {
        // Each name is the offset of the part's first byte, so parts must join without gap or
        // overlap; the first need not be 0 once old parts are deleted.
        EXPECT_EQ(start, parts.begin()->first + static_cast<std::int64_t>(all.size()));
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.size() % 188, 0u) << path;
        EXPECT_LE(bytes.size(), static_cast<std::size_t>(DVR::kPartBytes));
        for (std::size_t at = 0; at < bytes.size(); at += 188)
            EXPECT_EQ(bytes[at], 0x47) << path << " " << at;
        if (names) names->push_back(path.filename().string());
        all += bytes;
    }
    return all;
}

TEST(DVRRecordTest, EveryFragmentSizeGivesWholePacketsAndTheSameClockPoints) {
    const Fixture fixture = ClockFixture();
    std::vector<std::size_t> sizes;
    // Covers reads that stop at each position inside a 188-byte packet, and reads that span more
    // than two packets.
    for (std::size_t size = 1; size <= 400; ++size) sizes.push_back(size);
    for (std::size_t size : {1000, 4096, 18'800, 56'400, 1'000'000}) sizes.push_back(size);
    DVR dvr;
    for (std::size_t size : sizes) {
        SCOPED_TRACE("fragments of " + std::to_string(size) + " bytes");
        Feed feed;
        feed.Push(fixture.stream);
        feed.End();
        dvr.Start(Context(), feed.Source(size));
        // Taken again after each Start, as a new recording has a new address.
        const std::string path = ServePath(dvr);
        // Serving from the start ends once the recording has ended: it holds the whole stream.
        auto [status, body] = ServeAll(dvr, path, "at=0");
        ASSERT_EQ(status, 200);
        ASSERT_EQ(body, fixture.packets);
        ASSERT_EQ(PartsOf(dvr.Folder()), fixture.packets);
        const DVR::Span span = dvr.Range();
        EXPECT_TRUE(span.has);
        EXPECT_EQ(span.first, 0);
        EXPECT_EQ(span.last, 1800);
        // Each point serves from its own packet, and any moment up to the next one from it too.
        for (const auto& [ms, serial] : kClockPoints) {
            EXPECT_EQ(FirstSerial(ServeAll(dvr, path, "at=" + std::to_string(ms)).second), serial) << ms;
            // Points lie at least 300 ms apart, so 299 ms later is still served from the same
            // packet; after the last point this asks past the end.
            EXPECT_EQ(FirstSerial(ServeAll(dvr, path, "at=" + std::to_string(ms + 299)).second), serial)
                << ms;
        }
        if (HasFailure()) return;
    }
}

TEST(DVRRecordTest, LongRecordingSplitsIntoPartsNamedByTheirOffset) {
    // Seven bytes to skip, none of them the sync byte, which is a capital G.
    const std::string stream = "garbage" + testing::SerialPackets(0, 25'000);
    DVR dvr;
    for (std::size_t size : {1000, 56'400, 100'003}) {
        SCOPED_TRACE(size);
        Feed feed;
        feed.Push(stream);
        feed.End();
        dvr.Start(Context(), feed.Source(size));
        ServeAll(dvr, ServePath(dvr), "at=0");  // returns once everything is recorded
        std::vector<std::string> names;
        EXPECT_EQ(PartsOf(dvr.Folder(), &names), stream.substr(7));
        // A part holds 11,155 whole packets, 2,097,140 bytes. The 25,000 packets fill two parts
        // and leave 505,720 bytes for the third.
        EXPECT_EQ(names, (std::vector<std::string>{"0.ts", "2097140.ts", "4194280.ts"}));
        for (const auto& entry : std::filesystem::directory_iterator(dvr.Folder()))
            EXPECT_TRUE(testing::OwnerOnly(entry.path())) << entry.path();
    }
}

TEST(DVRRecordTest, TrimmingKeepsTheSpanAndDropsTheClockPointsOfDeletedParts) {
    // A span of two parts: 5 parts recorded, parts 0 to 2 deleted.
    DVR dvr(2 * DVR::kPartBytes);
    Feed feed;
    const std::uint32_t perPart = DVR::kPartBytes / 188;
    feed.Push(testing::SerialPackets(0, 5 * perPart));
    feed.End();
    dvr.Start(Context(), feed.Source());
    ServeAll(dvr, ServePath(dvr), "at=999999999");  // returns once everything is recorded
    const auto [status, body] = ServeAll(dvr, ServePath(dvr), "at=0");
    ASSERT_EQ(status, 200);
    std::vector<std::string> names;
    PartsOf(dvr.Folder(), &names);
    EXPECT_EQ(names, (std::vector<std::string>{std::to_string(3 * DVR::kPartBytes) + ".ts",
                                               std::to_string(4 * DVR::kPartBytes) + ".ts"}));
    // The oldest moment now lies in part 3: the first PCR packet at or after its first packet.
    const std::uint32_t firstKept = (3 * perPart + 9) / 10 * 10;
    EXPECT_EQ(FirstSerial(body), firstKept) << "a moment before the span serves its oldest point";
    EXPECT_EQ(body.size(), 2u * DVR::kPartBytes - (firstKept - 3 * perPart) * 188);
    const DVR::Span span = dvr.Range();
    // Times still count from the start of the recording after trimming, 40 ms per packet.
    EXPECT_EQ(span.first, std::int64_t{firstKept} * 40);
    EXPECT_EQ(span.last, std::int64_t{(5 * perPart - 1) / 10 * 10} * 40);
}

TEST(DVRRecordTest, StopDeletesTheFolderAndAnOldAddressAnswers404) {
    DVR dvr;
    Feed feed;
    feed.Push(testing::SerialPackets(0, 400));
    dvr.Start(Context(), feed.Source());
    // Read before Stop, after which Folder answers an empty path.
    const std::filesystem::path folder = dvr.Folder();
    const std::string path = ServePath(dvr);
    ASSERT_TRUE(std::filesystem::exists(folder));
    EXPECT_EQ(folder.filename().string().rfind("vornex-timeshift-", 0), 0u);
    dvr.Stop();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(feed.Closed()) << "the provider's body is closed";
    EXPECT_EQ(dvr.Folder(), std::filesystem::path());
    EXPECT_FALSE(dvr.Range().has);
    auto [status, body] = ServeAll(dvr, path, "at=0");
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "Page introuvable.\n");
}

TEST(DVRRecordTest, ANewStartEndsThePreviousRecording) {
    DVR dvr;
    Feed first;
    first.Push(testing::SerialPackets(0, 400));
    dvr.Start(Context(), first.Source());
    const std::string oldPath = ServePath(dvr);
    const std::filesystem::path oldFolder = dvr.Folder();
    Feed second;
    second.Push(testing::SerialPackets(1000, 400));
    // The first feed was never ended, so Start itself has to stop that recording and delete its
    // folder.
    dvr.Start(Context(), second.Source());
    EXPECT_TRUE(first.Closed());
    EXPECT_FALSE(std::filesystem::exists(oldFolder));
    EXPECT_NE(dvr.Folder(), oldFolder);
    EXPECT_EQ(ServeAll(dvr, oldPath, "at=0").first, 404);
    const std::string path = ServePath(dvr);
    // "/dvr/" and then a token of 48 hexadecimal digits.
    EXPECT_EQ(path.size(), 5u + 48u);
    EXPECT_EQ(path.find_first_not_of("0123456789abcdef", 5), std::string::npos);
    // Without the end, serving from the start would keep waiting for more packets.
    second.End();
    EXPECT_EQ(FirstSerial(ServeAll(dvr, path, "at=0").second), 1000u);
}

}  // namespace
}  // namespace vornex
