/*
 * Feeds single packets to a KeyframeFinder and checks which of them it takes for the start of a
 * keyframe. The finder first has to learn the video pid from the tables, the PAT and then the PMT
 * it points to, so the tests send those before the picture packets. The tables it kept are
 * compared as well.
 */
#include "core/playback/ts_keyframes.hpp"

#include <gtest/gtest.h>

#include "core/playback/dvr_fixture.hpp"

namespace vornex {
namespace {

using testing::PatPacket;
using testing::PesStartPacket;
using testing::PmtPacket;

// Only a pointer is passed, without a length, so the string has to hold a whole packet.
bool Starts(KeyframeFinder& finder, const std::string& packet) {
    return finder.Starts(reinterpret_cast<const std::uint8_t*>(packet.data()));
}

// Written as a list of characters so that the zero bytes are kept. The low five bits of the last
// byte give the unit type: 0x65 is type 5, an IDR slice, and 0x41 below is type 1.
const std::string kIDR{0, 0, 0, 1, 0x09, '\xf0', 0, 0, 0, 1, 0x65};  // access unit delimiter, IDR slice
const std::string kSPS{0, 0, 1, 0x67};
const std::string kSlice{0, 0, 0, 1, 0x09, '\xf0', 0, 0, 0, 1, 0x41};  // a P slice

TEST(KeyframeFinderTest, KeyframesOfTheVideoNamedByTheTables) {
    // The random access flag is enough even on a P slice, but not on the audio pid. For H.265 the
    // type sits one bit higher, so 0x26 is type 19, an IDR, and 0x02 is type 1.
    const struct {
        const char* name;
        std::uint8_t type;
        std::string packet;
        bool key;
    } cases[] = {
        {"random access flag", 0x1b, PesStartPacket(0x100, kSlice, true), true},
        {"H.264 IDR without the flag", 0x1b, PesStartPacket(0x100, kIDR), true},
        {"H.264 sequence parameters", 0x1b, PesStartPacket(0x100, kSPS), true},
        {"H.264 P slice", 0x1b, PesStartPacket(0x100, kSlice), false},
        {"H.265 IDR", 0x24, PesStartPacket(0x100, std::string{0, 0, 1, 0x26, 0x01}), true},
        {"H.265 trailing picture", 0x24, PesStartPacket(0x100, std::string{0, 0, 1, 0x02, 0x01}), false},
        {"MPEG-2 sequence header", 0x02, PesStartPacket(0x100, std::string{0, 0, 1, '\xb3'}), true},
        {"MPEG-2 picture", 0x02, PesStartPacket(0x100, std::string{0, 0, 1, 0x00}), false},
        {"flagged audio", 0x1b, PesStartPacket(0x101, kSlice, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeFinder finder;
        EXPECT_FALSE(Starts(finder, c.packet)) << "no tables yet";
        EXPECT_FALSE(Starts(finder, PatPacket(0x1000)));
        EXPECT_FALSE(Starts(finder, PmtPacket(0x1000, 0x100, c.type)));
        EXPECT_EQ(Starts(finder, c.packet), c.key);
        EXPECT_EQ(finder.Tables(), PatPacket(0x1000) + PmtPacket(0x1000, 0x100, c.type));
    }
}

TEST(KeyframeFinderTest, ChannelsWithoutVideoOrWithAMovedProgramHaveNoKeyframe) {
    KeyframeFinder audioOnly;
    Starts(audioOnly, PatPacket(0x1000));
    Starts(audioOnly, PmtPacket(0x1000, 0x101, 0x03));  // MPEG audio
    EXPECT_FALSE(Starts(audioOnly, PesStartPacket(0x101, kSlice, true)));
    // Both tables were seen, but without a video stream none are offered.
    EXPECT_EQ(audioOnly.Tables(), "");

    KeyframeFinder moved;
    Starts(moved, PatPacket(0x1000));
    Starts(moved, PmtPacket(0x1000, 0x100));
    Starts(moved, PatPacket(0x1001));  // the program map moved: the old one no longer counts
    EXPECT_FALSE(Starts(moved, PesStartPacket(0x100, kIDR)));
    // The video pid is the same as before, yet it counts again only once the new map has named it.
    Starts(moved, PmtPacket(0x1001, 0x100));
    EXPECT_TRUE(Starts(moved, PesStartPacket(0x100, kIDR)));
}

}  // namespace
}  // namespace vornex
